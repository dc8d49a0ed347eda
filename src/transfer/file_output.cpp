// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenbix {

bool PendingFile::Create(const std::string& target, std::string& error) {
    Discard();
    // What stands at the target: a file keeps its permissions when it is replaced (a
    // read-only file stays read-only); a symbolic link is not written through, since its
    // name may have come from the calculator and it may lead out of the chosen directory.
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        error = "it is a symbolic link, which is not replaced; choose another name";
        return false;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    const auto slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp creates the file private; give it the permissions of the file it replaces, or
    // those of a newly created file.
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~mask);
    if (fchmod(fd, mode) != 0) {
        // Not fatal: the file is still written, only with narrower permissions.
    }
    fd_ = fd;
    target_ = target;
    temp_ = buf.data();
    return true;
}

bool PendingFile::Commit(std::span<const std::uint8_t> bytes, std::string& error) {
    if (fd_ < 0) {
        error = "no file open";
        return false;
    }
    // Past the file-size limit (ulimit -f) the kernel would end the program with SIGXFSZ in
    // the middle of the write; refused here, the earlier file stays and the temporary goes.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > limit.rlim_cur) {
        error = std::string(std::strerror(EFBIG)) + " (the file-size limit, ulimit -f, allows " +
                std::to_string(limit.rlim_cur) + " bytes; this file has " +
                std::to_string(bytes.size()) + ")";
        Discard();
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            Discard();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Both always run: a failed fsync must not leave the descriptor open.
    const bool synced = ::fsync(fd_) == 0;
    const int syncErrno = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        error = std::strerror(synced ? errno : syncErrno);
        Discard();
        return false;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = std::strerror(errno);
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

void PendingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace quenbix
