// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quenbix::cli {
namespace {

// One process runs one calculator of a set, so one descriptor serves the whole process.
int gReportFd = -1;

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

ClassRecord ParseClassRecord(std::string_view line) {
    ClassRecord r;
    if (line.size() < 2 || line[1] != ' ') return r;
    const std::string_view text = line.substr(2);
    switch (line[0]) {
    case 'P': {
        const std::string t(text);
        char* end = nullptr;
        r.count = std::strtol(t.c_str(), &end, 10);
        r.total = std::strtol(end, nullptr, 10);
        r.kind = ClassRecord::Kind::Progress;
        return r;
    }
    case 'S':
        r.kind = ClassRecord::Kind::Status;
        break;
    case 'F':
        r.kind = ClassRecord::Kind::Failure;
        break;
    case 'W':
        r.kind = ClassRecord::Kind::Written;
        break;
    case 'T':
        r.kind = ClassRecord::Kind::Sent;
        break;
    default:
        return r;
    }
    r.text = std::string(text);
    return r;
}

} // namespace quenbix::cli
