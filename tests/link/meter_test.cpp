// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "link/meter.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

TEST(Meter, MovesInStepsOfFifteenPixelsAndEmptiesOnZero) {
    struct Case {
        const char* what;
        std::int16_t width, pos;
        std::int32_t count, total;
        std::int16_t wantPos;
        bool repaint;
    } cases[] = {
        {"75 of 1000 is 14: too small a move", 200, 0, 75, 1000, 0, false},
        {"76 of 1000 is 15", 200, 0, 76, 1000, 15, true},
        {"86 from 100: too small a move", 200, 100, 86, 199, 100, false},
        {"85 from 100", 200, 100, 85, 199, 85, true},
        {"115 from 100", 200, 100, 115, 199, 115, true},
        {"(0, 1) on an empty bar", 200, 0, 0, 1, 0, true},
        {"(0, 1) on a full bar", 200, 200, 0, 1, 0, true},
        {"last report of a 4-byte block: three fifths", 200, 0, 3, 4, 120, true},
        {"total N + 10 stops short", 200, 0, 767, 778, 196, true},
        {"total -1 would divide by zero", 200, 50, 5, -1, 0, true},
        {"INT_MIN over -1 would overflow", 1, 50, INT32_MIN, -2, 0, true},
        {"product wraps in 32 bits", 200, 0, INT32_MAX, INT32_MAX, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedHost host;
        Meter m(&host, c.width);
        m.Pos = c.pos;
        m.SetProgress(c.count, c.total);
        EXPECT_EQ(m.Pos, c.wantPos);
        EXPECT_EQ(host.meterPositions,
                  c.repaint ? std::vector<int>{c.wantPos} : std::vector<int>{});
    }
}

} // namespace
} // namespace quenbix
