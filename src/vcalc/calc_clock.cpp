// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/calc_clock.h"

#include <time.h>

#include "link/delay.h"

namespace quenbix::vcalc {
namespace {

class SteadyClock : public CalcClock {
  public:
    // Read on every port access: the kernel's coarse reading of the same monotonic clock costs
    // a few nanoseconds, and its few milliseconds of resolution are nothing beside a time-out
    // of seconds.
    time_point Now() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
    }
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
