#include "link/delay.h"

#include <algorithm>
#include <thread>

namespace quenbix {
namespace {
DelayObserver delayObserver = nullptr;
} // namespace

void SetDelayObserver(DelayObserver observer) {
    delayObserver = observer;
}

void DelayIterations(std::uint32_t iterations) {
    if (delayObserver) delayObserver(iterations);
    if (iterations == 0) return;
    const auto end = std::chrono::steady_clock::now() + iterations * kDelayIteration;
    while (std::chrono::steady_clock::now() < end) {
    }
}

void PollBackoff::AfterPoll(bool changed) {
    if (instant_) return;
    const auto now = std::chrono::steady_clock::now();
    if (changed || !started_) {
        started_ = true;
        quietSince_ = now;
        sleep_ = std::chrono::microseconds{0};
        return;
    }
    if (now - quietSince_ < kSpinFor) return;
    sleep_ = sleep_.count() == 0 ? std::chrono::microseconds{20} : std::min(sleep_ * 2, kMaxSleep);
    ++sleeps_;
    std::this_thread::sleep_for(sleep_);
}

} // namespace quenbix
