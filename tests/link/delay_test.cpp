#include <gtest/gtest.h>

#include <chrono>

#include "link/delay.h"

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

} // namespace
} // namespace quenbix
