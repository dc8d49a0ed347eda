// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/serial_port.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "cables/signal_timer.h"
#include "cables/sys_io.h"

namespace quenbix {
namespace {

constexpr std::chrono::microseconds kLongestModemWait{5000};

// Output register bit -> modem control line; modem status line -> input register bit.
constexpr int kOutLines[2] = {TIOCM_DTR, TIOCM_RTS};
constexpr struct {
    int line;
    std::uint8_t bit;
} kInLines[2] = {{TIOCM_DSR, kLine0In}, {TIOCM_CTS, kLine1In}};

// Low latency makes a USB adapter report modem status changes at once instead of on its
// buffering timer. Not every driver has it; without it the cable only works slower, so a
// refusal is kept as a note, not an error.
bool SwitchOnLowLatency(SysIo& io, int fd, std::string& note) {
    serial_struct serial{};
    if (io.Ioctl(fd, TIOCGSERIAL, &serial) < 0) {
        note = "reading the serial settings failed: " + ErrnoText(errno);
        return false;
    }
    if (serial.flags & ASYNC_LOW_LATENCY) return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (io.Ioctl(fd, TIOCSSERIAL, &serial) < 0) {
        note = "switching on low latency failed: " + ErrnoText(errno);
        return false;
    }
    return true;
}

} // namespace

CableOpenResult SerialPort::Attach(SysIo& io, int fd, const std::string& path,
                                   std::optional<std::uint16_t> base) {
    auto fail = [&](const char* what) { return SerialSetupFailure(io, fd, path, what); };
    // No other program may open the port while the cable is in use.
    if (io.Ioctl(fd, TIOCEXCL, nullptr) < 0) return fail("claiming the port");
    // Linux hangs up a port on its last close, dropping DTR and RTS: that pulls both link
    // lines low and leaves the calculator waiting in a transfer. Without the hang-up the lines
    // stay as the last byte left them, released.
    struct termios settings {};
    if (io.TcGetAttr(fd, settings) < 0) return fail("reading the port settings");
    if (settings.c_cflag & HUPCL) {
        settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        if (io.TcSetAttr(fd, TCSANOW, settings) < 0)
            return fail("turning off the hang-up on close");
    }
    int bits = 0;
    if (io.Ioctl(fd, TIOCMGET, &bits) < 0) {
        if (errno == ENOTTY || errno == EINVAL) {
            io.Close(fd);
            return CableFailure(CableError::Refused,
                                path + " has no modem control lines: it is not a serial port.");
        }
        return fail("reading the modem lines");
    }
    std::string note;
    const bool lowLatency = SwitchOnLowLatency(io, fd, note);
    auto* port = new SerialPort(io, fd, path, base, bits, lowLatency);
    if (!lowLatency) port->lowLatencyNote_ = path + ": " + note;
    CableOpenResult result;
    result.port.reset(port);
    return result;
}

SerialPort::SerialPort(SysIo& io, int fd, std::string path, std::optional<std::uint16_t> base,
                       int modemBits, bool lowLatency)
    : io_(io), fd_(fd), path_(std::move(path)), base_(base),
      driven_(modemBits & (TIOCM_DTR | TIOCM_RTS)), lowLatency_(lowLatency) {}

SerialPort::~SerialPort() {
    io_.Close(fd_);
}

void SerialPort::Fail(const char* what, int error) {
    if (failure_.empty()) failure_ = path_ + ": " + what + " failed: " + ErrnoText(error);
}

bool SerialPort::SetLine(int line, bool up) {
    int bit = line;
    if (io_.Ioctl(fd_, up ? TIOCMBIS : TIOCMBIC, &bit) < 0) {
        Fail(up ? "setting a modem line" : "clearing a modem line", errno);
        return false;
    }
    driven_ = up ? (driven_ | line) : (driven_ & ~line);
    return true;
}

void SerialPort::Out(std::uint16_t address, std::uint8_t value) {
    if (base_ && address != *base_ + 4) return;
    if (Failed()) return;
    // One line at a time, and only the lines that change. Releases go first, so that a change
    // from one pulled line to the other never passes through both lines low.
    for (bool up : {true, false}) {
        for (int i = 0; i < 2; ++i) {
            const bool wantUp = (value >> i) & 1;
            const bool isUp = (driven_ & kOutLines[i]) != 0;
            if (wantUp == up && isUp != up && !SetLine(kOutLines[i], up)) return;
        }
    }
}

std::uint8_t SerialPort::In(std::uint16_t address) {
    if (base_ && address != *base_ + 6) return 0xFF;
    if (Failed()) return lastIn_;
    int bits = 0;
    if (io_.Ioctl(fd_, TIOCMGET, &bits) < 0) {
        Fail("reading the modem lines", errno);
        return lastIn_;
    }
    std::uint8_t in = 0;
    for (const auto& l : kInLines) {
        if (bits & l.line) in |= l.bit;
    }
    lastIn_ = in;
    return in;
}

bool SerialPort::WaitForChange(std::chrono::microseconds max, int stopFd) {
    (void)stopFd;
    if (Failed() || !modemWait_) return false;
    if (max.count() <= 0) return true;
    // A change between the last read and the start of the wait is only seen when the timer
    // ends it: the wait is bounded by max, and it is taken only after the lines stayed
    // unchanged a while, never in the middle of a handshake.
    // A signal ends the wait, but one that comes just before it begins is not seen until the
    // timer fires: so the timer is short enough for Stop, whatever the caller allows.
    const SignalTimer timer(std::min(max, kLongestModemWait));
    if (!timer.Armed()) {
        modemWait_ = false;
        return false;
    }
    const int result =
        io_.Ioctl(fd_, TIOCMIWAIT,
                  reinterpret_cast<void*>(static_cast<std::uintptr_t>(TIOCM_CTS | TIOCM_DSR)));
    if (result == 0 || errno == EINTR) return true;
    if (errno == EINVAL || errno == ENOTTY || errno == ENOSYS || errno == EOPNOTSUPP) {
        modemWait_ = false;
        return false;
    }
    Fail("waiting for a modem line change", errno);
    return true;
}

} // namespace quenbix
