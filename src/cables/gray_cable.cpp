// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/gray_cable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <thread>

#include "cables/sys_io.h"

namespace quenbix {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
// How long the cable may take to power up from DTR and RTS before its lines are read.
constexpr auto kPowerUp = std::chrono::milliseconds{100};
constexpr auto kPowerUpPoll = std::chrono::milliseconds{5};

bool DeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

GrayLines LinesOf(int bits) {
    const bool dsr = bits & TIOCM_DSR;
    const bool cts = bits & TIOCM_CTS;
    if (dsr) return cts ? GrayLines::BothOn : GrayLines::Gray;
    return cts ? GrayLines::CtsOnly : GrayLines::Nothing;
}

// Raises DTR and RTS, which power the cable, and reads what it answers on DSR and CTS.
// A device without modem lines (a pseudo-terminal) still carries the bytes.
GrayLines PowerUp(SysIo& io, int fd) {
    int both = TIOCM_DTR | TIOCM_RTS;
    if (io.Ioctl(fd, TIOCMBIS, &both) < 0) return GrayLines::Unknown;
    const auto end = std::chrono::steady_clock::now() + kPowerUp;
    int bits = 0;
    for (;;) {
        if (io.Ioctl(fd, TIOCMGET, &bits) < 0) return GrayLines::Unknown;
        if (LinesOf(bits) == GrayLines::Gray || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(kPowerUpPoll);
    }
    return LinesOf(bits);
}

} // namespace

CableOpenResult GrayCable::Open(SysIo& io, const std::string& path) {
    if (path.empty())
        return CableFailure(CableError::Refused, "No serial device named for the gray cable.");
    const int fd = io.Open(path, kOpenFlags);
    if (fd < 0) return DeviceOpenFailure(PortKind::Serial, path, errno, io);
    auto fail = [&](const char* what) { return SerialSetupFailure(io, fd, path, what); };
    struct termios t {};
    if (io.TcGetAttr(fd, t) < 0) {
        if (errno == ENOTTY || errno == EINVAL) {
            io.Close(fd);
            return CableFailure(CableError::Refused,
                                path + " is not a serial device. Name the serial port the gray "
                                       "cable is plugged into (/dev/ttyS0, /dev/ttyUSB0).");
        }
        return fail("reading the port settings");
    }
    // No other program may open the port while the cable is in use.
    if (io.Ioctl(fd, TIOCEXCL, nullptr) < 0) return fail("claiming the port");
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads return what has arrived; the waits are poll's.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (io.TcSetAttr(fd, TCSANOW, t) < 0) return fail("setting 9600 baud, 8N1, raw");
    // Whatever the port held from before is not the calculator's.
    io.TcFlush(fd, TCIOFLUSH);
    const GrayLines lines = PowerUp(io, fd);
    CableOpenResult result;
    result.bytes.reset(new GrayCable(io, fd, path, lines));
    return result;
}

GrayCable::GrayCable(SysIo& io, int fd, std::string path, GrayLines lines)
    : io_(io), fd_(fd), path_(std::move(path)), lines_(lines) {}

GrayCable::~GrayCable() {
    io_.Close(fd_);
}

void GrayCable::Fail(const char* what, int error) {
    if (!failure_.empty()) return;
    if (DeviceGone(error))
        failure_ = path_ + ": the serial device is gone (was the adapter unplugged?). Plug it "
                           "in again and start the transfer again.";
    else
        failure_ = path_ + ": " + what + " failed: " + ErrnoText(error);
}

int GrayCable::Write(const std::uint8_t* data, std::size_t count,
                     std::chrono::milliseconds timeout) {
    if (Failed()) return -1;
    const ssize_t n = io_.Write(fd_, data, count);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EAGAIN && errno != EINTR) {
        Fail("writing", errno);
        return -1;
    }
    // The output buffer is full: wait for room, then the next call writes.
    struct pollfd p = {fd_, POLLOUT, 0};
    if (io_.Poll(&p, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
        Fail("waiting to write", errno);
        return -1;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        Fail("writing", EIO);
        return -1;
    }
    return 0;
}

int GrayCable::Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) {
    if (Failed()) return -1;
    struct pollfd p = {fd_, POLLIN, 0};
    const int ready = io_.Poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) return 0;
        Fail("waiting for data", errno);
        return -1;
    }
    if (ready == 0) return 0;
    const bool hungUp = p.revents & (POLLERR | POLLHUP | POLLNVAL);
    ssize_t n = 0;
    if (p.revents & POLLIN) {
        n = io_.Read(fd_, data, count);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            Fail("reading", errno);
            return -1;
        }
    }
    if (n > 0) return static_cast<int>(n);
    // Readable with nothing to read is the end of the device: a hang-up, an unplugged adapter.
    if (hungUp || (p.revents & POLLIN && n == 0)) {
        Fail("reading", EIO);
        return -1;
    }
    return 0;
}

std::string GrayLinesText(GrayLines lines, const std::string& path) {
    switch (lines) {
    case GrayLines::Gray:
        return path + ": a gray cable answers (DSR on, CTS off with DTR and RTS raised). Whether "
                      "a calculator is at its end shows at the first transfer.";
    case GrayLines::Nothing:
        return path + ": no gray cable answers: DSR and CTS stay off with DTR and RTS raised. "
                      "Check that the cable is plugged into this port.";
    case GrayLines::BothOn:
        return path +
               ": DSR and CTS are both on: this looks like a black cable (choose it "
               "with --device " +
               path + ") or another device, not a gray cable.";
    case GrayLines::CtsOnly:
        return path + ": CTS is on and DSR off: this is not a gray cable.";
    case GrayLines::Unknown:
        break;
    }
    return path + ": the device has no modem lines to read, so the gray cable cannot be "
                  "detected; the bytes go over it all the same.";
}

} // namespace quenbix
