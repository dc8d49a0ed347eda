// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/parallel_port.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "cables/sys_io.h"

namespace quenbix {

CableOpenResult ParallelPort::Attach(SysIo& io, int fd, const std::string& path,
                                     std::optional<std::uint16_t> base) {
    if (io.Ioctl(fd, PPCLAIM, nullptr) < 0) {
        const int error = errno;
        io.Close(fd);
        return DeviceOpenFailure(PortKind::Parallel, path, error, io);
    }
    CableOpenResult result;
    result.port.reset(new ParallelPort(io, fd, path, base));
    return result;
}

ParallelPort::ParallelPort(SysIo& io, int fd, std::string path, std::optional<std::uint16_t> base)
    : io_(io), fd_(fd), path_(std::move(path)), base_(base) {}

ParallelPort::~ParallelPort() {
    // Closing releases the claim as well; releasing first leaves the port to other drivers
    // even if the close is held up.
    io_.Ioctl(fd_, PPRELEASE, nullptr);
    io_.Close(fd_);
}

void ParallelPort::Fail(const char* what, int error) {
    if (failure_.empty()) failure_ = path_ + ": " + what + " failed: " + ErrnoText(error);
}

void ParallelPort::Out(std::uint16_t address, std::uint8_t value) {
    if (base_ && address != *base_) return;
    if (Failed()) return;
    unsigned char data = value;
    if (io_.Ioctl(fd_, PPWDATA, &data) < 0) Fail("writing the data register", errno);
}

std::uint8_t ParallelPort::In(std::uint16_t address) {
    if (base_ && address != *base_ + 1) return 0xFF;
    if (Failed()) return lastStatus_;
    unsigned char status = 0;
    if (io_.Ioctl(fd_, PPRSTATUS, &status) < 0) {
        Fail("reading the status register", errno);
        return lastStatus_;
    }
    lastStatus_ = status;
    return status;
}

} // namespace quenbix
