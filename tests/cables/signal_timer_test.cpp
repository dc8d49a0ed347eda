// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "cables/signal_timer.h"

namespace quenbix {
namespace {

// The timer ends a call that would block for ever (a read of an empty pipe) with EINTR, as it
// ends the serial port's wait for a modem line change.
TEST(SignalTimer, EndsABlockingCallWithEintr) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (int round = 0; round < 3; ++round) {
        const SignalTimer timer(std::chrono::milliseconds(2));
        ASSERT_TRUE(timer.Armed());
        char byte = 0;
        errno = 0;
        EXPECT_EQ(read(fds[0], &byte, 1), -1);
        EXPECT_EQ(errno, EINTR);
    }
    close(fds[0]);
    close(fds[1]);
}

} // namespace
} // namespace quenbix
