// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include "settings/cable_setting.h"
#include "support/temp_dir.h"

namespace quenbix {
namespace {

// What the "cable" key gives: a choice of a known kind, or nothing with a warning that quotes
// what was found. A value from the file never opens anything by itself being odd.
TEST(CableSetting, GivesAChoiceOfAKnownKindAndWarnsOfAnythingElse) {
    struct Case {
        std::string line; // the key's line, or empty for none
        std::string choice;
        std::string warning; // a part of it; empty: none
    } cases[] = {
        {"", "", ""},
        {"cable=gray:/dev/ttyUSB0", "gray:/dev/ttyUSB0", ""},
        {"cable = \"silverlink\"", "silverlink", ""},
        {"cable=silverlink:1-4.2", "silverlink:1-4.2", ""},
        {"cable=device:/dev/ttyS1", "device:/dev/ttyS1", ""},
        {"cable=", "", ""},
        {"cable=serial:/dev/ttyS0", "", "gives cable 'serial:/dev/ttyS0', which is no kind"},
        {"cable=port:3", "", "which is no kind of cable"},
        {"cable=gray:/dev/" + std::string(300, 'x'), "", "more than 255 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempDir dir;
        std::ofstream("q.ini") << "[quenbix]\nportnum=4\n" << c.line << "\n";
        std::string warning;
        EXPECT_EQ(LoadCableSetting("q.ini", warning), c.choice);
        if (c.warning.empty()) {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        }
    }
}

TEST(CableSetting, ASavedChoiceIsReadBack) {
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(SaveCableSetting("q.ini", "gray:/dev/ttyUSB1", error)) << error;
    std::string warning;
    EXPECT_EQ(LoadCableSetting("q.ini", warning), "gray:/dev/ttyUSB1");
    ASSERT_TRUE(SaveCableSetting("q.ini", "", error)) << error;
    EXPECT_EQ(LoadCableSetting("q.ini", warning), "");
}

} // namespace
} // namespace quenbix
