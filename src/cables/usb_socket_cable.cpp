// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/usb_socket_cable.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cables/sys_io.h"

namespace quenbix {
namespace {

int Milliseconds(std::chrono::milliseconds t) {
    return static_cast<int>(std::clamp<long>(t.count(), 0, 60000));
}

// Waits for the socket to be ready for events; 1 ready, 0 time-out, -1 error (errno).
int WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = poll(&p, 1, Milliseconds(timeout));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        // A hang-up with nothing left to read is the far end gone; read what is left first.
        if ((p.revents & events) != 0) return 1;
        if ((p.revents & (POLLHUP | POLLERR)) != 0) return 1;
        return 0;
    }
}

} // namespace

std::unique_ptr<UsbSocketCable> UsbSocketCable::Connect(const std::string& path,
                                                        std::string& error) {
    const std::string name = "usbsock:" + path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty()) {
        error = "usbsock: the path is missing (--cable usbsock:PATH).";
        return nullptr;
    }
    if (path.size() >= sizeof address.sun_path) {
        error = name + ": the path is too long for a socket (at most " +
                std::to_string(sizeof address.sun_path - 1) + " bytes).";
        return nullptr;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = name + ": cannot create a socket: " + ErrnoText(errno);
        return nullptr;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int e = errno;
        close(fd);
        switch (e) {
        case ENOENT:
            error = name + ": no such socket. Start the program at the calculator's end first; "
                           "it must listen at this path.";
            break;
        case ECONNREFUSED:
            error = name + ": nothing listens there. Start the program at the calculator's end "
                           "again.";
            break;
        case EPROTOTYPE:
            error = name + ": the socket there is not a SOCK_SEQPACKET socket (a socket: cable's "
                           "stream socket?).";
            break;
        case EACCES:
        case EPERM:
            error = name + ": permission denied. Give your user write access to the socket.";
            break;
        default:
            error = name + ": cannot connect: " + ErrnoText(e);
        }
        return nullptr;
    }
    return std::unique_ptr<UsbSocketCable>(new UsbSocketCable(fd, path));
}

UsbSocketCable::~UsbSocketCable() {
    close(fd_);
}

PipeResult UsbSocketCable::Fail(PipeResult result, std::string why) {
    if (result == PipeResult::Unplugged) gone_ = true;
    if (failure_.empty()) failure_ = Name() + ": " + why;
    return result;
}

PipeResult UsbSocketCable::Send(const std::uint8_t* data, std::size_t count,
                                std::chrono::milliseconds timeout) {
    if (!failure_.empty()) return PipeResult::Failed;
    if (count == 0) return Fail(PipeResult::Failed, "an empty transfer is never sent");
    const int ready = WaitFor(fd_, POLLOUT, timeout);
    if (ready < 0) return Fail(PipeResult::Failed, "waiting to send: " + ErrnoText(errno));
    if (ready == 0) return PipeResult::Timeout;
    const ssize_t n = send(fd_, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PipeResult::Timeout;
        if (errno == EPIPE || errno == ECONNRESET)
            return Fail(PipeResult::Unplugged, "the calculator was unplugged (the program at "
                                               "its end closed the socket)");
        return Fail(PipeResult::Failed, "sending: " + ErrnoText(errno));
    }
    ++transfers_;
    return PipeResult::Ok;
}

PipeResult UsbSocketCable::Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                                   std::chrono::milliseconds timeout) {
    received = 0;
    if (!failure_.empty()) return PipeResult::Failed;
    const int ready = WaitFor(fd_, POLLIN, timeout);
    if (ready < 0) return Fail(PipeResult::Failed, "waiting to receive: " + ErrnoText(errno));
    if (ready == 0) return PipeResult::Timeout;
    // MSG_TRUNC: the message's whole length, so that one too long for the buffer is seen.
    const ssize_t n = recv(fd_, data, max, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PipeResult::Timeout;
        if (errno == ECONNRESET)
            return Fail(PipeResult::Unplugged, "the calculator was unplugged (the program at "
                                               "its end closed the socket)");
        return Fail(PipeResult::Failed, "receiving: " + ErrnoText(errno));
    }
    // Messages are never empty: 0 is the far end closing.
    if (n == 0)
        return Fail(PipeResult::Unplugged,
                    "the calculator was unplugged (the program at its end closed the socket)");
    if (static_cast<std::size_t>(n) > max) {
        return Fail(PipeResult::Failed, "a message of " + std::to_string(n) +
                                            " bytes, more than one bulk transfer of " +
                                            std::to_string(max) + " bytes");
    }
    received = static_cast<std::size_t>(n);
    ++transfers_;
    return PipeResult::Ok;
}

} // namespace quenbix
