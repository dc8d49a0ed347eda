// SPDX-License-Identifier: GPL-3.0-or-later
// What the summary of a class set says of each calculator: its result, and why it failed, from
// what its run told and how it ended.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "cli/class_summary.h"

namespace quenbix::cli {
namespace {

TEST(ClassSummary, ResultAndReasonFollowHowTheRunEnded) {
    struct Case {
        bool started;
        int code;
        int signal;
        const char* failure;
        const char* lastLine;
        const char* result;
        const char* reason;
    };
    const Case cases[] = {
        {true, 0, 0, "", "Ready.", "done", ""},
        {true, 130, 0, "", "Stopped.", "stopped", ""},
        {false, 130, 0, "", "", "not started", "stopped before its turn"},
        {false, 1, 0, "cannot make the folder x: Permission denied", "", "failed",
         "cannot make the folder x: Permission denied"},
        // What the run told as a failure is the reason, not its last line.
        {true, 1, 0, "The calculator refused A: it is out of memory (code 3).", "Ready.", "failed",
         "The calculator refused A: it is out of memory (code 3)."},
        {true, 1, 0, "", "socket:/s: the program at the other end closed the cable.", "failed",
         "socket:/s: the program at the other end closed the cable."},
        {true, 3, 0, "", "", "failed", "exit code 3"},
        // Killed from outside, whatever it said last.
        {true, 128 + SIGKILL, SIGKILL, "", "Calculator: TI89", "failed",
         "its run ended by signal 9"},
    };
    for (const Case& c : cases) {
        ClassCalculator calc;
        calc.started = c.started;
        calc.code = c.code;
        calc.signal = c.signal;
        calc.failure = c.failure;
        calc.lastLine = c.lastLine;
        calc.state = ClassCalculator::State::Ended;
        EXPECT_STREQ(calc.Result(), c.result) << c.code;
        EXPECT_EQ(calc.Reason().rfind(c.reason, 0), 0u) << calc.Reason();
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(calc.Reason().empty()) << calc.Reason();
        }
    }
}

TEST(ClassSummary, JsonSummaryIsOneDocumentWhateverTheNamesHold) {
    ClassCalculator a, b;
    a.member = {"virtual:ti85", "virtual:ti85#01"};
    a.shown = "Zoë \"Z\" \x01";
    a.student = a.shown;
    a.started = true;
    a.code = 0;
    a.state = ClassCalculator::State::Ended;
    a.written = {"Zo\xc3\xab/A.85N"};
    b.member = {"socket:/s", "socket:/s"};
    b.shown = "socket:/s";
    b.started = true;
    b.code = 1;
    b.failure = "closed";
    b.state = ClassCalculator::State::Ended;
    const std::string json = SummaryJson("receive", {a, b});
    EXPECT_NE(json.find(R"("calculator": "Zoë \"Z\" \u0001")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("files": ["Zoë/A.85N"])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("result": "failed", "exit_code": 1)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("reason": "closed")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("succeeded": false)"), std::string::npos) << json;
}

} // namespace
} // namespace quenbix::cli
