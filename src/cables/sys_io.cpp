// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/sys_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbix {
namespace {

// Calls interrupted by a signal before they did anything are repeated.
template <class Call> auto Retry(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

class RealSysIo : public SysIo {
  public:
    int Open(const std::string& path, int flags) override {
        return Retry([&] { return ::open(path.c_str(), flags); });
    }
    int Close(int fd) override { return ::close(fd); }
    // Not repeated: a claim of a parallel port waits while another program holds it, and a
    // signal (Ctrl-C) is how the user ends that wait.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    int Fstat(int fd, struct stat& st) override { return ::fstat(fd, &st); }
    int Stat(const std::string& path, struct stat& st) override {
        return ::stat(path.c_str(), &st);
    }
    int Socket(int domain, int type, int protocol) override {
        return ::socket(domain, type, protocol);
    }
    int Connect(int fd, const struct sockaddr* address, socklen_t length) override {
        // Not repeated: an interrupted connect goes on in the background.
        return ::connect(fd, address, length);
    }
    ssize_t Send(int fd, const void* data, size_t length, int flags) override {
        return Retry([&] { return ::send(fd, data, length, flags); });
    }
    ssize_t Recv(int fd, void* data, size_t length, int flags) override {
        return Retry([&] { return ::recv(fd, data, length, flags); });
    }
    ssize_t Read(int fd, void* data, size_t length) override {
        return Retry([&] { return ::read(fd, data, length); });
    }
    ssize_t Write(int fd, const void* data, size_t length) override {
        return Retry([&] { return ::write(fd, data, length); });
    }
    // Not repeated: the caller's wait is bounded, and a signal is how Ctrl-C reaches it.
    int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
        return ::poll(fds, count, timeoutMs);
    }
    int TcGetAttr(int fd, struct termios& t) override { return ::tcgetattr(fd, &t); }
    int TcSetAttr(int fd, int actions, const struct termios& t) override {
        return Retry([&] { return ::tcsetattr(fd, actions, &t); });
    }
    int TcFlush(int fd, int queue) override { return ::tcflush(fd, queue); }
};

// strerror_r comes in two forms; these overloads take whichever the C library declares.
[[maybe_unused]] const char* PickErrorText(int result, const char* buf) {
    return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* PickErrorText(const char* result, const char*) {
    return result;
}

} // namespace

SysIo& SystemIo() {
    static RealSysIo io;
    return io;
}

std::string ErrnoText(int error) {
    char buf[256] = {};
    const char* text = PickErrorText(strerror_r(error, buf, sizeof buf), buf);
    if (text == nullptr || *text == '\0') return "error " + std::to_string(error);
    return text;
}

} // namespace quenbix
