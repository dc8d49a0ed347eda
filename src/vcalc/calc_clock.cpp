// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/calc_clock.h"

#include "link/delay.h"

namespace quenbix::vcalc {
namespace {

class SteadyClock : public CalcClock {
  public:
    time_point Now() override { return std::chrono::steady_clock::now(); }
    void SleepFor(std::chrono::nanoseconds d, int stopFd) override {
        // Not resumed after a signal: a Ctrl-C ends the sleep, and the wait sees the stop.
        SleepUnlessStopped(std::chrono::ceil<std::chrono::microseconds>(d), stopFd);
    }
};

} // namespace

CalcClock& RealClock() {
    static SteadyClock clock;
    return clock;
}

} // namespace quenbix::vcalc
