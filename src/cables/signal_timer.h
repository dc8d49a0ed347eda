// SPDX-License-Identifier: GPL-3.0-or-later
// Ends a blocking system call after a time: a one-shot timer that sends the calling thread a
// signal whose handler does nothing, installed without SA_RESTART, so that the call returns
// with EINTR. The serial port's wait for a modem-line change (TIOCMIWAIT) has no time-out of its
// own; this bounds it, so that the events are still pumped and Stop answers at once.
#pragma once

#include <chrono>

namespace quenbix {

class SignalTimer {
  public:
    explicit SignalTimer(std::chrono::microseconds after);
    ~SignalTimer();
    SignalTimer(const SignalTimer&) = delete;
    SignalTimer& operator=(const SignalTimer&) = delete;

    // False when no timer could be set (the signal is another handler's, or the system
    // refused): the caller must not block then.
    bool Armed() const { return armed_; }

  private:
    void* timer_ = nullptr;
    bool armed_ = false;
};

} // namespace quenbix
