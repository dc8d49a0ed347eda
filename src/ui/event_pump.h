// SPDX-License-Identifier: GPL-3.0-or-later
// How often a transfer's waits empty the desktop program's event queue. While the calculator
// talks, every 4 ms: the Stop button and the painting run there. While it is silent, the
// waits sleep in the kernel on the event loop's own wake-up descriptor (written whenever an
// event is posted, also by the thread that reads the window system's events), so that a click
// wakes them at once, and otherwise only when the next timer is due.
#pragma once

#include <chrono>
#include <cstdint>

namespace quenbix {
struct LinkState;
}

namespace quenbix::ui {

class EventPump {
  public:
    // Made on the event loop's thread, once the application exists.
    EventPump();

    // The descriptor a wait may sleep on, or -1 where the event loop's wake-up cannot be
    // watched (another event dispatcher): then the queue is emptied every kBusyInterval.
    int WakeFd() const { return wakeFd_; }

    // Empties the event queue and notes when the next timer is due.
    void Pump(const LinkState& s);

    // How long after the last pump the next one is due.
    std::chrono::milliseconds Interval(const LinkState& s) const;

    // The longest a silent wait sleeps without an event or a timer (for tests).
    void SetLongestSleep(std::chrono::milliseconds d) { longest_ = d; }

    static constexpr std::chrono::milliseconds kBusyInterval{4};
    static constexpr std::chrono::milliseconds kLongestSleep{100};

  private:
    int wakeFd_ = -1;
    std::uint32_t lineEvents_ = 0;
    std::chrono::milliseconds untilTimer_{kBusyInterval};
    std::chrono::milliseconds longest_{kLongestSleep};
};

} // namespace quenbix::ui
