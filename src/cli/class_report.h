// SPDX-License-Identifier: GPL-3.0-or-later
// What the run for one calculator of a class set tells the run that leads the set, one line
// a record on a pipe: the progress of the meter, the status line, each failure said, each file
// written and each file sent. Outside a class set nothing is reported and these cost nothing.
#pragma once

#include <string>
#include <string_view>

namespace quenbix::cli {

// Where the records go; -1 (the start) for nowhere. Set in the run of one calculator.
void SetClassReportFd(int fd);

void ReportProgress(long count, long total);
void ReportStatus(std::string_view text);
void ReportFailure(std::string_view text);
void ReportWritten(const std::string& path); // made absolute here
void ReportSent(const std::string& path);

// One record as read back by the leading run.
struct ClassRecord {
    enum class Kind { Progress, Status, Failure, Written, Sent, Unknown };
    Kind kind = Kind::Unknown;
    long count = 0, total = 0; // Progress
    std::string text;          // the others
};
ClassRecord ParseClassRecord(std::string_view line);

} // namespace quenbix::cli
