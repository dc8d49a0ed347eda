// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/socket_cable.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cables/sys_io.h"
#include "cables/virtual_line.h"

namespace quenbix {
namespace {

// Changes the other program has not read yet; past this it is taken as hung.
constexpr std::size_t kMaxPending = 64 * 1024;

std::string ConnectFailureText(const std::string& name, int error) {
    switch (error) {
    case ENOENT:
        return name + ": no such socket. Start the program at the other end first; it must "
                      "listen at this path.";
    case ECONNREFUSED:
        return name + ": nothing listens there (the program at the other end has ended or "
                      "is not listening). Start it again.";
    case EACCES:
    case EPERM:
        return name + ": permission denied. Give your user write access to the socket and "
                      "its directory.";
    case EAGAIN:
        return name + ": the program at the other end does not take the connection (it does "
                      "not accept connections). Restart it.";
    case ENOTDIR:
        return name + ": a part of the path is not a directory.";
    default:
        return name + ": cannot connect: " + ErrnoText(error);
    }
}

} // namespace

CableOpenResult SocketCable::Connect(SysIo& io, const std::string& path) {
    const std::string name = "socket:" + path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty()) return CableFailure(CableError::Refused, "socket: the path is missing.");
    if (path.size() >= sizeof address.sun_path) {
        return CableFailure(CableError::Refused,
                            name + ": the path is too long for a socket (at most " +
                                std::to_string(sizeof address.sun_path - 1) + " bytes).");
    }
    std::memcpy(address.sun_path, path.data(), path.size());

    // Non-blocking from the start: a listener that never accepts must not hold up the open.
    const int fd = io.Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return CableFailure(CableError::Failed,
                            name + ": cannot create a socket: " + ErrnoText(errno));
    }
    if (io.Connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        io.Close(fd);
        const CableError kind = error == ENOENT || error == ECONNREFUSED ? CableError::Missing
                                : error == EACCES || error == EPERM      ? CableError::Permission
                                                                         : CableError::Failed;
        return CableFailure(kind, ConnectFailureText(name, error));
    }
    auto* cable = new SocketCable(io, fd, path);
    CableOpenResult result;
    result.port.reset(cable);
    // Both sides start released and say so.
    cable->pending_.push_back(3);
    cable->Flush();
    if (cable->Failed()) return CableFailure(CableError::Failed, cable->FailureText());
    return result;
}

SocketCable::SocketCable(SysIo& io, int fd, std::string path)
    : io_(io), fd_(fd), path_(std::move(path)) {}

SocketCable::~SocketCable() {
    io_.Close(fd_);
}

void SocketCable::Fail(std::string why) {
    if (failure_.empty()) failure_ = Name() + ": " + why;
}

void SocketCable::Flush() {
    while (!pending_.empty() && !Failed()) {
        const ssize_t n =
            io_.Send(fd_, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            pending_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            Fail("the program at the other end closed the cable.");
        } else {
            Fail(std::string("sending failed: ") + ErrnoText(n < 0 ? errno : EIO));
        }
    }
    if (pending_.size() > kMaxPending) {
        Fail("the program at the other end does not read the cable any more.");
    }
}

void SocketCable::Out(std::uint16_t, std::uint8_t value) {
    const auto driven = static_cast<std::uint8_t>(value & 3);
    if (Failed() || driven == own_) return;
    own_ = driven;
    pending_.push_back(static_cast<char>(driven));
    Flush();
}

bool SocketCable::WaitForChange(std::chrono::microseconds max, int stopFd) {
    if (Failed()) return false;
    pollfd p[2] = {};
    p[0].fd = fd_;
    p[0].events = static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
    p[1].fd = stopFd;
    p[1].events = POLLIN;
    // poll counts in milliseconds: rounded up, so that a short wait is not a spin.
    const int timeoutMs = static_cast<int>((max.count() + 999) / 1000);
    return io_.Poll(p, stopFd >= 0 ? 2 : 1, timeoutMs) >= 0 || errno == EINTR;
}

std::uint8_t SocketCable::In(std::uint16_t) {
    if (!Failed()) Flush();
    if (!Failed()) {
        unsigned char byte = 0;
        const ssize_t n = io_.Recv(fd_, &byte, 1, MSG_DONTWAIT);
        if (n == 1) {
            if (byte > 3) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "protocol error: the other end sent 0x%02X, not a line state 0 to 3.",
                              byte);
                Fail(text);
            } else {
                peer_ = byte;
            }
        } else if (n == 0 || errno == ECONNRESET) {
            Fail("the program at the other end closed the cable.");
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail(std::string("receiving failed: ") + ErrnoText(errno));
        }
    }
    return LinesToInput(static_cast<std::uint8_t>(own_ & peer_));
}

} // namespace quenbix
