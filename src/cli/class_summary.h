// SPDX-License-Identifier: GPL-3.0-or-later
// What a class set shows: a progress line for each calculator while they run, their listings
// as one table, and the summary at the end, as a table or in JSON.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/class_cables.h"

namespace quenbix::cli {

// One calculator of the set, as the leading run follows it.
struct ClassCalculator {
    ClassMember member;
    std::string student; // from the class list; empty when it names none
    std::string shown;   // how lines and tables name it: the student, else the cable
    std::string folder;  // where its files go, as the user reaches it; empty for none
    std::string calcId;  // the ID it told (safe to print); empty when not known
    std::string idNote;  // why its ID is not known, when it was looked for
    bool idTold = false; // its run has told the ID (or that it has none)

    enum class State { Waiting, Running, Ended } state = State::Waiting;
    bool started = false;
    int code = -1;  // the exit code of its run; 130 stopped
    int signal = 0; // the signal that killed its run, if one did
    std::chrono::steady_clock::time_point start{}, end{};
    long count = 0, total = 0;        // its meter
    std::string status;               // its last status line
    std::string failure;              // the last failure it told, or why it did not start
    std::string lastLine;             // its last line on stderr
    std::vector<std::string> written; // files written, as the user reaches them
    std::vector<std::string> sent;    // files sent
    long long bytes = 0;
    std::vector<std::string> output; // its lines on stdout

    double Seconds() const;
    // "done", "failed", "stopped", "not started".
    const char* Result() const;
    // Why it failed, or empty.
    std::string Reason() const;
};

// The progress line of a calculator, at most width columns.
std::string ProgressLine(const ClassCalculator& c, std::size_t nameWidth, std::size_t width);

// The calculators' lines on stdout (ls, probe) as one table: each line after the name of its
// calculator. headed: each output starts with the same heading line, shown once.
void PrintCombinedOutput(std::FILE* out, const std::vector<ClassCalculator>& set, bool headed);

void PrintSummary(std::FILE* out, const std::vector<ClassCalculator>& set);
std::string SummaryJson(const std::string& command, const std::vector<ClassCalculator>& set);

} // namespace quenbix::cli
