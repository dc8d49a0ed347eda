// SPDX-License-Identifier: GPL-3.0-or-later
// A fake of the system calls under the port backends: device nodes and ioctl answers are
// scripted, and every call is recorded as a line of text ("ioctl PPWDATA 0x02").
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cables/cable_open.h"
#include "cables/sys_io.h"

namespace quenbix::test {

class FakeSysIo : public SysIo {
  public:
    enum class Node { Parport, SerialTty, Pty, RegularFile };
    struct Device {
        Node node = Node::SerialTty;
        unsigned minor = 0;
        int openErrno = 0; // the errno open fails with; 0 opens
        // The node's group and permission bits; by default those Debian gives such a node
        // (group lp 7 for a parallel port, dialout 20 for a serial one, mode 0660).
        gid_t gid = static_cast<gid_t>(-1);
        mode_t mode = 0;
    };

    void AddDevice(const std::string& path, Node node, unsigned minor = 0, int openErrno = 0) {
        devices[path] = {node, minor, openErrno};
    }
    void SetNodeOwner(const std::string& path, gid_t gid, mode_t mode) {
        devices[path].gid = gid;
        devices[path].mode = mode;
    }
    // The next calls of this ioctl fail with these errno values, one each (0 lets one call
    // succeed), then succeed.
    void FailIoctl(unsigned long request, std::deque<int> errnos) {
        ioctlErrors[request] = std::move(errnos);
    }

    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    int Fstat(int fd, struct stat& st) override;
    int Stat(const std::string& path, struct stat& st) override;
    int Socket(int, int, int) override;
    int Connect(int, const struct sockaddr*, socklen_t) override;
    ssize_t Send(int, const void*, size_t, int) override;
    ssize_t Recv(int, void*, size_t, int) override;
    ssize_t Read(int, void*, size_t) override;
    ssize_t Write(int, const void*, size_t) override;
    int Poll(struct pollfd*, nfds_t, int) override;
    // The terminal settings of a tty: tcgetattr and tcsetattr fail as the TCGETS and TCSETS
    // ioctls are scripted to.
    int TcGetAttr(int fd, struct termios& t) override;
    int TcSetAttr(int fd, int actions, const struct termios& t) override;
    int TcFlush(int, int) override;

    // Calls made since the last Take, and forgets them.
    std::vector<std::string> Take();

    std::map<std::string, Device> devices;
    std::map<unsigned long, std::deque<int>> ioctlErrors;
    // The status register as a function of the data register (a cable at the other end).
    std::function<std::uint8_t(std::uint8_t data)> statusOf = [](std::uint8_t) {
        return std::uint8_t{0x38};
    };
    std::uint8_t data = 0;
    // Modem lines: what TIOCMGET reports of the inputs, and the outputs as the driver holds
    // them (raised when a tty opens).
    int modemIn = 0;
    int modemOut = 0;
    bool hasSerialInfo = true;
    // Whether the driver has the wait for a modem line change (TIOCMIWAIT), and what happens
    // on the other end while the PC waits in it.
    bool modemWaits = true;
    std::function<void()> onModemWait;
    // A tty's settings as the driver keeps them; it hangs up on close by default.
    struct termios tty = [] {
        struct termios t {};
        t.c_cflag = CS8 | CREAD | HUPCL;
        return t;
    }();
    int serialFlags = 0;

    std::vector<std::string> calls;
    std::set<int> openFds;

  private:
    bool Scripted(unsigned long request);
    bool IsTty(int fd);
    int nextFd_ = 10;
    std::map<int, std::string> fdPaths_;
};

// Whether text holds part, with the whole text shown when it does not.
inline ::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

// A directory standing in for /proc, /sys and /dev, removed at the end.
class FakeRoots {
  public:
    FakeRoots();
    ~FakeRoots();
    FakeRoots(const FakeRoots&) = delete;
    FakeRoots& operator=(const FakeRoots&) = delete;

    // /proc/sys/dev/parport/NAME with base-addr "BASE\tHIGH" and devices/active.
    void AddParport(const std::string& name, unsigned base, const std::string& active = "none");
    // /sys/class/tty/NAME with port "0xBASE" and type.
    void AddTtyS(const std::string& name, unsigned base, int type = 4);
    void Write(const std::string& relative, const std::string& text);

    // The device nodes keep the real /dev names: opening them goes to the fake SysIo.
    SystemRoots roots;
    std::filesystem::path dir;
};

// A way a cable fails to open: the scene set up, and what its one message must say.
struct OpenFailure {
    const char* what;
    std::function<void(FakeSysIo&, FakeRoots&)> setUp;
    CableError kind;
    std::vector<std::string> says;
    std::string path = {};               // the device named, where the opening takes one
    std::vector<std::string> never = {}; // texts the message must not hold
};

// Opens in each scene and checks the refusal: no backend, the kind, every text, and no
// descriptor left open.
void ExpectOpenFailures(
    const std::vector<OpenFailure>& cases,
    const std::function<CableOpenResult(FakeSysIo&, FakeRoots&, const OpenFailure&)>& open);

} // namespace quenbix::test
