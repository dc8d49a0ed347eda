// The linking delay. One iteration lasts a fixed time measured on the steady clock, so that
// the compiler cannot remove the loop and Speed means the same on every machine.
#pragma once

#include <chrono>
#include <cstdint>

namespace quenbix {

// The duration of one delay iteration.
constexpr std::chrono::nanoseconds kDelayIteration{100};

// Spins for iterations * kDelayIteration; 0 returns at once.
void DelayIterations(std::uint32_t iterations);

// Sees the count of every DelayIterations call (0 included) before it runs, so tests can
// check how many iterations the signalling asks for without timing anything. Null in use.
using DelayObserver = void (*)(std::uint32_t iterations);
void SetDelayObserver(DelayObserver observer);

// Waits between two polls of an input register: polls back to back while the lines are
// changing, and backs off to short sleeps when they stay unchanged, so that a silent
// calculator costs almost no processor time.
class PollBackoff {
  public:
    explicit PollBackoff(bool instant) : instant_(instant) {}
    // Call after each poll; changed tells whether the polled value differed from the last one.
    void AfterPoll(bool changed);
    // How many times it has slept so far.
    unsigned long Sleeps() const { return sleeps_; }

    static constexpr std::chrono::microseconds kSpinFor{2000};
    static constexpr std::chrono::microseconds kMaxSleep{1000};

  private:
    bool instant_;
    bool started_ = false;
    std::chrono::steady_clock::time_point quietSince_{};
    std::chrono::microseconds sleep_{0};
    unsigned long sleeps_ = 0;
};

} // namespace quenbix
