// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace quenbix::cli {
namespace {

// One process runs one calculator of a set, so one descriptor serves the whole process.
int gReportFd = -1;
int gAnswerFd = -1;
// The longest answer line: a folder path.
constexpr std::size_t kLongestAnswer = 8192;

// A record is one line: line breaks in a text become spaces.
void Send(char kind, std::string_view text) {
    if (gReportFd < 0) return;
    std::string line(1, kind);
    line += ' ';
    for (char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(gReportFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            gReportFd = -1; // the leading run is gone: nobody to tell
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

void SetClassReportFd(int fd) {
    gReportFd = fd;
}

void ReportProgress(long count, long total) {
    if (gReportFd < 0) return;
    char text[48];
    std::snprintf(text, sizeof text, "%ld %ld", count, total);
    Send('P', text);
}

void ReportStatus(std::string_view text) {
    Send('S', text);
}

void ReportFailure(std::string_view text) {
    Send('F', text);
}

void ReportWritten(const std::string& path) {
    if (gReportFd < 0) return;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    Send('W', ec ? path : full.lexically_normal().string());
}

void ReportSent(const std::string& path) {
    if (gReportFd < 0) return;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    Send('T', ec ? path : full.lexically_normal().string());
}

void ReportCalculatorId(std::string_view id) {
    // Sent even when empty: the leading run waits for it to name the folder.
    Send('I', id);
}

void ReportIdNote(std::string_view text) {
    Send('N', text);
}

void SetClassAnswerFd(int fd) {
    gAnswerFd = fd;
}

bool InClassSet() {
    return gReportFd >= 0;
}

std::string FolderAnswer(const std::string& folder) {
    return "D " + folder + "\n";
}

std::string FolderRefusal(const std::string& reason) {
    std::string line = "E ";
    for (char c : reason)
        line += c == '\n' ? ' ' : c;
    return line + "\n";
}

bool AwaitClassFolder(int stopFd, std::string& folder, std::string& error) {
    folder.clear();
    if (gAnswerFd < 0) {
        error = "the run that leads the class set gave no folder";
        return false;
    }
    std::string line;
    for (;;) {
        pollfd fds[2] = {{gAnswerFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = std::string("cannot wait for the folder: ") + std::strerror(errno);
            return false;
        }
        if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            error = "stopped";
            return false;
        }
        char c = 0;
        const ssize_t n = read(gAnswerFd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || line.size() > kLongestAnswer) {
            error = "the run that leads the class set is gone";
            return false;
        }
        if (c != '\n') {
            line += c;
            continue;
        }
        break;
    }
    if (line.rfind("D ", 0) == 0) {
        folder = line.substr(2);
        return true;
    }
    error = line.rfind("E ", 0) == 0 ? line.substr(2) : "the folder's answer is not understood";
    return false;
}

ClassRecord ParseClassRecord(std::string_view line) {
    ClassRecord r;
    if (line.size() < 2 || line[1] != ' ') return r;
    const std::string_view text = line.substr(2);
    if (line[0] == 'P') {
        const std::string t(text);
        char* end = nullptr;
        r.count = std::strtol(t.c_str(), &end, 10);
        r.total = std::strtol(end, nullptr, 10);
        r.kind = ClassRecord::Kind::Progress;
        return r;
    }
    // The records that carry a text, by their letter.
    constexpr std::pair<char, ClassRecord::Kind> kTexts[] = {
        {'S', ClassRecord::Kind::Status},       {'F', ClassRecord::Kind::Failure},
        {'W', ClassRecord::Kind::Written},      {'T', ClassRecord::Kind::Sent},
        {'I', ClassRecord::Kind::CalculatorId}, {'N', ClassRecord::Kind::IdNote},
    };
    for (const auto& [letter, kind] : kTexts) {
        if (line[0] != letter) continue;
        r.kind = kind;
        r.text = std::string(text);
        break;
    }
    return r;
}

} // namespace quenbix::cli
