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

// Spins AfterPoll(false) until the lines have been quiet for longer than the spin phase.
unsigned long SleepsAfterQuiet(PollBackoff& backoff) {
    const auto until = Clock::now() + PollBackoff::kSpinFor * 2;
    backoff.AfterPoll(true);
    while (Clock::now() < until)
        backoff.AfterPoll(false);
    return backoff.Sleeps();
}

TEST(PollBackoff, AnInstantCableIsNeverWaitedOnBySleeping) {
    PollBackoff backoff(true);
    EXPECT_EQ(SleepsAfterQuiet(backoff), 0u);
}

TEST(PollBackoff, AQuietCableIsWaitedOnBySleepingAndAChangeSpinsAgain) {
    PollBackoff backoff(false);
    const unsigned long slept = SleepsAfterQuiet(backoff);
    EXPECT_GT(slept, 0u);
    backoff.AfterPoll(true);
    backoff.AfterPoll(false);
    EXPECT_EQ(backoff.Sleeps(), slept);
}

} // namespace
} // namespace quenbix
