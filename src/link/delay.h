// SPDX-License-Identifier: GPL-3.0-or-later
// The linking delay. One iteration lasts a fixed time measured on the steady clock, so that
// the compiler cannot remove the loop and Speed means the same on every machine.
#pragma once

#include <chrono>
#include <cstdint>

namespace quenbix {

class PortBackend;

// The duration of one delay iteration.
constexpr std::chrono::nanoseconds kDelayIteration{100};

// Spins for iterations * kDelayIteration; 0 returns at once.
void DelayIterations(std::uint32_t iterations);

// Sleeps for d, or less when stopFd (unless -1) becomes readable or a signal arrives.
void SleepUnlessStopped(std::chrono::microseconds d, int stopFd);

// Sees the count of every DelayIterations call (0 included) before it runs, so tests can
// check how many iterations the signalling asks for without timing anything. Null in use.
using DelayObserver = void (*)(std::uint32_t iterations);
void SetDelayObserver(DelayObserver observer);

// Waits between two polls of an input register: polls back to back while the lines are
// changing; when they stay unchanged, sleeps in the kernel until the cable changes where the
// cable can wait so (waitOn), and otherwise backs off to short sleeps, so that a silent
// calculator costs almost no processor time. An instant cable is never slept on by the back-off:
// only its own wait, which knows when its other end can move, may sleep.
class PollBackoff {
  public:
    explicit PollBackoff(bool instant, PortBackend* waitOn = nullptr, int stopFd = -1)
        : instant_(instant), waitOn_(waitOn), stopFd_(stopFd) {}
    // Call after each poll; changed tells whether the polled value differed from the last one.
    // A kernel wait lasts until wakeBy at the latest (when the events are due to be pumped).
    void AfterPoll(bool changed, std::chrono::steady_clock::time_point wakeBy =
                                     std::chrono::steady_clock::time_point::max());
    // How many times it has slept so far (back-off sleeps and kernel waits).
    unsigned long Sleeps() const { return sleeps_; }
    unsigned long KernelWaits() const { return kernelWaits_; }

    static constexpr std::chrono::microseconds kSpinFor{2000};
    // Before a kernel wait, which wakes when the cable changes, a short spin is enough: it
    // covers an answer under way, at the cost of a wake-up when one is slower.
    static constexpr std::chrono::microseconds kSpinBeforeKernelWait{200};
    // A polled port's longest sleep: a quiet cable is read 250 times a second.
    static constexpr std::chrono::microseconds kMaxSleep{4000};
    // The longest one kernel wait may last when the caller sets no earlier wake-up.
    static constexpr std::chrono::microseconds kMaxKernelWait{1000000};

  private:
    bool KernelWait(std::chrono::steady_clock::time_point now,
                    std::chrono::steady_clock::time_point wakeBy);

    bool instant_;
    PortBackend* waitOn_;
    int stopFd_;
    bool canWait_ = waitOn_ != nullptr; // until the cable says it cannot
    bool started_ = false;
    std::chrono::steady_clock::time_point quietSince_{};
    std::chrono::microseconds sleep_{0};
    unsigned long sleeps_ = 0;
    unsigned long kernelWaits_ = 0;
};

} // namespace quenbix
