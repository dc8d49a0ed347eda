// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator's own time base: its link time-out runs in real time, as a
// calculator's does, so that the PC's waits on a calculator that stays as it is can sleep.
// Tests give it a clock they set, so that nothing in them depends on timing.
#pragma once

#include <chrono>

namespace quenbix::vcalc {

class CalcClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~CalcClock() = default;
    virtual time_point Now() = 0;
    // Sleeps for d at most; a signal, or stopFd (unless -1) becoming readable, ends it early.
    virtual void SleepFor(std::chrono::nanoseconds d, int stopFd) = 0;
};

// The steady clock and the kernel's sleep.
CalcClock& RealClock();

// A clock that moves only when told to or when slept on (sleeping moves it on by the time
// asked and returns at once).
class ManualClock : public CalcClock {
  public:
    time_point Now() override { return now_; }
    void SleepFor(std::chrono::nanoseconds d, int) override {
        now_ += d;
        slept_ += d;
        ++sleeps_;
    }
    void Advance(std::chrono::nanoseconds d) { now_ += d; }
    std::chrono::nanoseconds Slept() const { return slept_; }
    long Sleeps() const { return sleeps_; }

  private:
    time_point now_{};
    std::chrono::nanoseconds slept_{0};
    long sleeps_ = 0;
};

} // namespace quenbix::vcalc
