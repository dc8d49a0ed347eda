// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/fake_sys_io.h"

#include <linux/ppdev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quenbix::test {
namespace {

std::string ModemNames(int bits) {
    std::string names;
    for (auto [bit, name] : {std::pair{TIOCM_DTR, "DTR"}, std::pair{TIOCM_RTS, "RTS"},
                             std::pair{TIOCM_CTS, "CTS"}, std::pair{TIOCM_DSR, "DSR"}}) {
        if (bits & bit) names += (names.empty() ? "" : "|") + std::string(name);
    }
    return names.empty() ? "none" : names;
}

std::string Hex2(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

} // namespace

bool FakeSysIo::Scripted(unsigned long request) {
    auto it = ioctlErrors.find(request);
    if (it == ioctlErrors.end() || it->second.empty()) return false;
    const int error = it->second.front();
    it->second.pop_front();
    if (error == 0) return false;
    errno = error;
    return true;
}

int FakeSysIo::Open(const std::string& path, int) {
    calls.push_back("open " + path);
    auto it = devices.find(path);
    if (it == devices.end()) {
        errno = ENOENT;
        return -1;
    }
    if (it->second.openErrno != 0) {
        errno = it->second.openErrno;
        return -1;
    }
    if (it->second.node == Node::SerialTty) modemOut = TIOCM_DTR | TIOCM_RTS;
    const int fd = nextFd_++;
    fdPaths_[fd] = path;
    openFds.insert(fd);
    return fd;
}

int FakeSysIo::Close(int fd) {
    calls.push_back("close");
    if (openFds.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int FakeSysIo::Ioctl(int fd, unsigned long request, void* arg) {
    const Node node = devices[fdPaths_[fd]].node;
    const bool parport = node == Node::Parport;
    const bool tty = node == Node::SerialTty || node == Node::Pty;
    std::string line;
    int result = 0;
    // A scripted failure wins over the device's own answer and has no effect.
    const bool scripted = Scripted(request);
    const int scriptedErrno = errno;
    auto refuse = [&](bool allowed) {
        if (scripted) return false;
        if (!allowed) {
            errno = ENOTTY;
            result = -1;
        }
        return allowed;
    };
    switch (request) {
    case PPCLAIM:
        line = "PPCLAIM";
        refuse(parport);
        break;
    case PPRELEASE:
        line = "PPRELEASE";
        refuse(parport);
        break;
    case PPWDATA:
        line = "PPWDATA " + Hex2(*static_cast<unsigned char*>(arg));
        if (refuse(parport)) data = *static_cast<unsigned char*>(arg);
        break;
    case PPRSTATUS:
        line = "PPRSTATUS";
        if (refuse(parport)) *static_cast<unsigned char*>(arg) = statusOf(data);
        break;
    case TCGETS:
        line = "TCGETS";
        refuse(tty);
        break;
    case TIOCEXCL:
        line = "TIOCEXCL";
        refuse(tty);
        break;
    case TIOCMGET:
        line = "TIOCMGET";
        if (refuse(node == Node::SerialTty)) *static_cast<int*>(arg) = modemIn | modemOut;
        break;
    case TIOCMBIS:
    case TIOCMBIC: {
        const int bits = *static_cast<int*>(arg);
        line = std::string(request == TIOCMBIS ? "TIOCMBIS " : "TIOCMBIC ") + ModemNames(bits);
        if (refuse(node == Node::SerialTty))
            modemOut = request == TIOCMBIS ? (modemOut | bits) : (modemOut & ~bits);
        break;
    }
    case TIOCMIWAIT:
        line = "TIOCMIWAIT " + ModemNames(static_cast<int>(reinterpret_cast<std::uintptr_t>(arg)));
        if (refuse(node == Node::SerialTty && modemWaits) && onModemWait) onModemWait();
        break;
    case TIOCGSERIAL:
        line = "TIOCGSERIAL";
        if (refuse(node == Node::SerialTty && hasSerialInfo)) {
            auto* serial = static_cast<serial_struct*>(arg);
            *serial = serial_struct{};
            serial->flags = serialFlags;
        }
        break;
    case TIOCSSERIAL: {
        const auto* serial = static_cast<const serial_struct*>(arg);
        line = std::string("TIOCSSERIAL") +
               ((serial->flags & ASYNC_LOW_LATENCY) ? " low_latency" : "");
        if (refuse(node == Node::SerialTty && hasSerialInfo)) serialFlags = serial->flags;
        break;
    }
    default:
        line = "unknown " + std::to_string(request);
        refuse(false);
    }
    calls.push_back("ioctl " + line);
    if (scripted) {
        errno = scriptedErrno;
        return -1;
    }
    return result;
}

int FakeSysIo::Stat(const std::string& path, struct stat& st) {
    calls.push_back("stat " + path);
    auto it = devices.find(path);
    if (it == devices.end()) {
        errno = ENOENT;
        return -1;
    }
    st = {};
    switch (it->second.node) {
    case Node::Parport:
        st.st_mode = S_IFCHR | 0660;
        st.st_rdev = makedev(99, it->second.minor);
        break;
    case Node::SerialTty:
        st.st_mode = S_IFCHR | 0660;
        st.st_rdev = makedev(188, it->second.minor);
        break;
    case Node::Pty:
        st.st_mode = S_IFCHR | 0620;
        st.st_rdev = makedev(136, it->second.minor);
        break;
    case Node::RegularFile:
        st.st_mode = S_IFREG | 0644;
        break;
    }
    const Device& d = it->second;
    st.st_gid = d.gid != static_cast<gid_t>(-1) ? d.gid : d.node == Node::Parport ? 7 : 20;
    if (d.mode != 0) st.st_mode = (st.st_mode & S_IFMT) | d.mode;
    return 0;
}

int FakeSysIo::Fstat(int fd, struct stat& st) {
    auto it = fdPaths_.find(fd);
    if (it == fdPaths_.end() || !openFds.count(fd)) {
        errno = EBADF;
        return -1;
    }
    const int result = Stat(it->second, st);
    calls.back() = "fstat";
    return result;
}

bool FakeSysIo::IsTty(int fd) {
    auto it = fdPaths_.find(fd);
    if (it == fdPaths_.end()) return false;
    const Node node = devices[it->second].node;
    return node == Node::SerialTty || node == Node::Pty;
}

int FakeSysIo::TcGetAttr(int fd, struct termios& t) {
    calls.push_back("tcgetattr");
    if (Scripted(TCGETS)) return -1;
    if (!IsTty(fd)) {
        errno = ENOTTY;
        return -1;
    }
    t = tty;
    return 0;
}

int FakeSysIo::TcSetAttr(int fd, int, const struct termios& t) {
    calls.push_back(std::string("tcsetattr ") + ((t.c_cflag & HUPCL) ? "hupcl" : "-hupcl"));
    if (Scripted(TCSETS)) return -1;
    if (!IsTty(fd)) {
        errno = ENOTTY;
        return -1;
    }
    tty = t;
    return 0;
}

int FakeSysIo::TcFlush(int, int) {
    errno = ENOSYS;
    return -1;
}
ssize_t FakeSysIo::Read(int, void*, size_t) {
    errno = ENOSYS;
    return -1;
}
ssize_t FakeSysIo::Write(int, const void*, size_t) {
    errno = ENOSYS;
    return -1;
}
int FakeSysIo::Poll(struct pollfd*, nfds_t, int) {
    errno = ENOSYS;
    return -1;
}

int FakeSysIo::Socket(int, int, int) {
    errno = ENOSYS;
    return -1;
}
int FakeSysIo::Connect(int, const struct sockaddr*, socklen_t) {
    errno = ENOSYS;
    return -1;
}
ssize_t FakeSysIo::Send(int, const void*, size_t, int) {
    errno = ENOSYS;
    return -1;
}
ssize_t FakeSysIo::Recv(int, void*, size_t, int) {
    errno = ENOSYS;
    return -1;
}
std::vector<std::string> FakeSysIo::Take() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

FakeRoots::FakeRoots() {
    char pattern[] = "/tmp/quenbix-roots-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp/quenbix-roots-failed";
    roots.proc = (dir / "proc").string();
    roots.sys = (dir / "sys").string();
    roots.dev = "/dev";
}

FakeRoots::~FakeRoots() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void FakeRoots::Write(const std::string& relative, const std::string& text) {
    const auto path = dir / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void FakeRoots::AddParport(const std::string& name, unsigned base, const std::string& active) {
    Write("proc/sys/dev/parport/" + name + "/base-addr",
          std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n");
    Write("proc/sys/dev/parport/" + name + "/devices/active", active + "\n");
}

void FakeRoots::AddTtyS(const std::string& name, unsigned base, int type) {
    char port[16];
    std::snprintf(port, sizeof port, "0x%X\n", base);
    Write("sys/class/tty/" + name + "/port", port);
    Write("sys/class/tty/" + name + "/type", std::to_string(type) + "\n");
}

void ExpectOpenFailures(
    const std::vector<OpenFailure>& cases,
    const std::function<CableOpenResult(FakeSysIo&, FakeRoots&, const OpenFailure&)>& open) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysIo io;
        FakeRoots fs;
        c.setUp(io, fs);
        CableOpenResult r = open(io, fs, c);
        EXPECT_FALSE(r.port);
        EXPECT_EQ(r.kind, c.kind);
        for (const auto& part : c.says)
            EXPECT_TRUE(Contains(r.error, part));
        for (const auto& part : c.never)
            EXPECT_FALSE(Contains(r.error, part)) << r.error;
        EXPECT_TRUE(io.openFds.empty());
    }
}

} // namespace quenbix::test
