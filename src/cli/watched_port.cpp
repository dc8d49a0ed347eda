// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/watched_port.h"

#include "link/link_state.h"

namespace quenbix::cli {

void CableWatch::Touch() {
    changesSeen_ = Changes();
    lastChange_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::duration CableWatch::QuietFor() {
    const auto now = std::chrono::steady_clock::now();
    const unsigned long changes = Changes();
    if (changes != changesSeen_) {
        changesSeen_ = changes;
        lastChange_ = now;
    }
    return now - lastChange_;
}

unsigned long WatchedPort::Changes() const {
    return s_.LineEvents;
}

int WatchedBytes::Write(const std::uint8_t* data, std::size_t count,
                        std::chrono::milliseconds timeout) {
    const int n = inner_.Write(data, count, timeout);
    if (n > 0) ++changes_;
    return n;
}

int WatchedBytes::Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) {
    const int n = inner_.Read(data, count, timeout);
    if (n > 0) ++changes_;
    return n;
}

} // namespace quenbix::cli
