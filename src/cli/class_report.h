// SPDX-License-Identifier: GPL-3.0-or-later
// What the run for one calculator of a class set tells the run that leads the set, one line
// a record on a pipe: the progress of the meter, the status line, each failure said, each file
// written and each file sent, and the calculator's ID. Outside a class set nothing is reported
// and these cost nothing. The leading run answers the first ID record, on a pipe of its own,
// with the calculator's folder: it names the folders, so that no two calculators share one.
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
// The calculator's ID as CalculatorId shows it; empty when it told none (or was not asked).
// Said again after a probe has asked it.
void ReportCalculatorId(std::string_view id);
// Why the ID is not known, when it was asked and did not come.
void ReportIdNote(std::string_view text);

// Where the leading run's answers come from; -1 (the start) for nowhere.
void SetClassAnswerFd(int fd);
// Whether this run is one calculator of a class set.
bool InClassSet();
// After the first ReportCalculatorId: the leading run's answer, the folder to work in
// (absolute; empty for none). False with the reason when the leading run could not make it
// or is gone, or when a stop came first (stopFd readable; -1 for none to watch).
bool AwaitClassFolder(int stopFd, std::string& folder, std::string& error);
// The leading run's answer, one line on the answer pipe.
std::string FolderAnswer(const std::string& folder);
std::string FolderRefusal(const std::string& reason);

// One record as read back by the leading run.
struct ClassRecord {
    enum class Kind { Progress, Status, Failure, Written, Sent, CalculatorId, IdNote, Unknown };
    Kind kind = Kind::Unknown;
    long count = 0, total = 0; // Progress
    std::string text;          // the others
};
ClassRecord ParseClassRecord(std::string_view line);

} // namespace quenbix::cli
