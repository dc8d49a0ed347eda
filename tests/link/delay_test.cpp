// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "link/delay.h"
#include "link/port.h"

namespace quenbix {
namespace {

using Clock = std::chrono::steady_clock;

TEST(DelayIterations, LastsAtLeastTheIterationsAsked) {
    for (std::uint32_t n : {1u, 10u, 1000u, 20000u}) {
        SCOPED_TRACE(n);
        const auto start = Clock::now();
        DelayIterations(n);
        EXPECT_GE(Clock::now() - start, n * kDelayIteration);
    }
}

// Spins AfterPoll(false) past the spin phase: for `quietFor`, and on a cable that backs off
// until its first sleep (at most a few seconds, so that a busy machine that deschedules the
// test does not end the loop before the spin phase has run out).
unsigned long SleepsAfterQuiet(PollBackoff& backoff, bool untilFirstSleep) {
    const auto start = Clock::now();
    backoff.AfterPoll(true);
    for (;;) {
        backoff.AfterPoll(false);
        const auto now = Clock::now();
        if (now - start >= std::chrono::seconds(5)) break;
        if (now - start < PollBackoff::kSpinFor * 2) continue;
        if (!untilFirstSleep || backoff.Sleeps() > 0) break;
    }
    return backoff.Sleeps();
}

TEST(PollBackoff, AnInstantCableIsNeverWaitedOnBySleeping) {
    PollBackoff backoff(true);
    EXPECT_EQ(SleepsAfterQuiet(backoff, false), 0u);
}

TEST(PollBackoff, AQuietCableIsWaitedOnBySleepingAndAChangeSpinsAgain) {
    PollBackoff backoff(false);
    const unsigned long slept = SleepsAfterQuiet(backoff, true);
    EXPECT_GT(slept, 0u);
    backoff.AfterPoll(true);
    backoff.AfterPoll(false);
    EXPECT_EQ(backoff.Sleeps(), slept);
}

// A cable that can sleep in the kernel is waited on there once the short spin is over, never
// by the back-off's own sleeps, and each wait ends by the wake-up given; one that cannot is
// asked once and then backed off.
TEST(PollBackoff, ACableWithAKernelWaitIsWaitedOnThere) {
    struct WaitingCable : PortBackend {
        explicit WaitingCable(bool can) : can(can) {}
        void Out(std::uint16_t, std::uint8_t) override {}
        std::uint8_t In(std::uint16_t) override { return kLinesMask; }
        bool WaitForChange(std::chrono::microseconds max, int) override {
            ++asked;
            longest = std::max(longest, max);
            return can;
        }
        std::string Name() const override { return "waiting"; }
        bool can;
        int asked = 0;
        std::chrono::microseconds longest{0};
    };
    for (const bool can : {true, false}) {
        SCOPED_TRACE(can ? "can wait" : "cannot wait");
        WaitingCable cable(can);
        PollBackoff backoff(false, &cable);
        const auto start = Clock::now();
        backoff.AfterPoll(true);
        while (backoff.Sleeps() < 5 && Clock::now() - start < std::chrono::seconds(5))
            backoff.AfterPoll(false, Clock::now() + std::chrono::milliseconds(3));
        EXPECT_EQ(cable.asked, can ? 5 : 1);
        EXPECT_EQ(backoff.KernelWaits(), can ? 5u : 0u);
        EXPECT_LE(cable.longest, std::chrono::milliseconds(3));
        EXPECT_GT(cable.longest, std::chrono::microseconds(0));
    }
}

} // namespace
} // namespace quenbix
