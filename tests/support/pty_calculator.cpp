// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/pty_calculator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quenbix::test {
namespace {

constexpr auto kPowerUp = std::chrono::milliseconds(150);

} // namespace

PtyCalculator::PtyCalculator(LinePeer& calculator) : cable_(calculator, "pty calculator") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) < 0 || unlockpt(master_) < 0) {
        error_ = std::string("cannot make a pseudo-terminal pair: ") + std::strerror(errno);
        Unplug();
        return;
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error_ = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        Unplug();
        return;
    }
    path_ = name;
    // Opened and closed once, the terminal reports the hang-up until the PC opens it: a pair
    // never opened reports nothing, and would look powered before the PC is there.
    const int once = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (once >= 0) ::close(once);
}

PtyCalculator::~PtyCalculator() {
    Unplug();
}

void PtyCalculator::Unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyCalculator::Serve(const std::atomic<bool>& stop) {
    std::uint8_t buf[256];
    bool powered = false;
    while (!stop && master_ >= 0) {
        struct pollfd p = {master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1);
        if (ready > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // Nobody has the PC's end open (yet, or any more): the cable has no power, and the
            // calculator waits.
            powered = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (!powered) {
            // The PC has just opened its end: the cable powers up while the PC sets the port.
            std::this_thread::sleep_for(kPowerUp);
            powered = true;
            continue;
        }
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) cable_.Write(buf, static_cast<std::size_t>(n), std::chrono::milliseconds(0));
        }
        const int got = cable_.Read(buf, sizeof buf, std::chrono::milliseconds(0));
        for (int done = 0; done < got;) {
            const ssize_t n = ::write(master_, buf + done, static_cast<std::size_t>(got - done));
            if (n <= 0) break;
            done += static_cast<int>(n);
        }
    }
}

} // namespace quenbix::test
