// SPDX-License-Identifier: GPL-3.0-or-later
// The few system calls the port backends make, behind one interface, so that tests can put a
// fake under a backend that scripts the answers and records every call. Each call returns
// what the system call returns and leaves the reason in errno on failure.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct termios;

namespace quenbix {

class SysIo {
  public:
    virtual ~SysIo() = default;

    virtual int Open(const std::string& path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int Fstat(int fd, struct stat& st) = 0;
    virtual int Stat(const std::string& path, struct stat& st) = 0;
    virtual int Socket(int domain, int type, int protocol) = 0;
    virtual int Connect(int fd, const struct sockaddr* address, socklen_t length) = 0;
    virtual ssize_t Send(int fd, const void* data, size_t length, int flags) = 0;
    virtual ssize_t Recv(int fd, void* data, size_t length, int flags) = 0;
    virtual ssize_t Read(int fd, void* data, size_t length) = 0;
    virtual ssize_t Write(int fd, const void* data, size_t length) = 0;
    virtual int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual int TcGetAttr(int fd, struct termios& t) = 0;
    virtual int TcSetAttr(int fd, int actions, const struct termios& t) = 0;
    virtual int TcFlush(int fd, int queue) = 0;
};

// The real system calls.
SysIo& SystemIo();

// The system's text for an errno value: "Permission denied".
std::string ErrnoText(int error);

} // namespace quenbix
