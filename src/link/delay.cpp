// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/delay.h"

#include <algorithm>
#include <atomic>
#include <poll.h>

#include <ctime>

#include "link/port.h"

namespace quenbix {
namespace {
// Atomic: transfers on several threads read it on every delay.
std::atomic<DelayObserver> delayObserver{nullptr};
} // namespace

void SetDelayObserver(DelayObserver observer) {
    delayObserver = observer;
}

void DelayIterations(std::uint32_t iterations) {
    if (const DelayObserver observer = delayObserver.load(std::memory_order_relaxed))
        observer(iterations);
    if (iterations == 0) return;
    const auto end = std::chrono::steady_clock::now() + iterations * kDelayIteration;
    while (std::chrono::steady_clock::now() < end) {
    }
}

bool PollBackoff::KernelWait(std::chrono::steady_clock::time_point now,
                             std::chrono::steady_clock::time_point wakeBy) {
    using std::chrono::microseconds;
    const auto left =
        wakeBy > now ? std::chrono::duration_cast<microseconds>(wakeBy - now) : microseconds{0};
    if (!waitOn_->WaitForChange(std::min(left, kMaxKernelWait), stopFd_)) {
        canWait_ = false;
        return false;
    }
    ++kernelWaits_;
    return true;
}

void SleepUnlessStopped(std::chrono::microseconds d, int stopFd) {
    if (d.count() <= 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000);
    ts.tv_nsec = static_cast<long>(d.count() % 1'000'000) * 1000;
    if (stopFd < 0) {
        nanosleep(&ts, nullptr); // not resumed after a signal: a Ctrl-C ends it
        return;
    }
    pollfd p{stopFd, POLLIN, 0};
    ppoll(&p, 1, &ts, nullptr);
}

void PollBackoff::AfterPoll(bool changed, std::chrono::steady_clock::time_point wakeBy) {
    if (instant_) {
        // The instant cable's own wait returns at once unless its other end cannot move.
        if (!changed && waitOn_) KernelWait(std::chrono::steady_clock::now(), wakeBy);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (changed || !started_) {
        started_ = true;
        quietSince_ = now;
        sleep_ = std::chrono::microseconds{0};
        return;
    }
    if (now - quietSince_ < (canWait_ ? kSpinBeforeKernelWait : kSpinFor)) return;
    if (canWait_ && KernelWait(now, wakeBy)) {
        ++sleeps_;
        return;
    }
    sleep_ = sleep_.count() == 0 ? std::chrono::microseconds{20} : std::min(sleep_ * 2, kMaxSleep);
    ++sleeps_;
    SleepUnlessStopped(sleep_, stopFd_);
}

} // namespace quenbix
