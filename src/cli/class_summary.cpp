// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_summary.h"

#include <algorithm>
#include <cstring>

#include "files/json_text.h"

namespace quenbix::cli {
namespace {

// Cut to at most width bytes, never inside a UTF-8 character.
std::string Cut(std::string text, std::size_t width) {
    if (text.size() <= width) return text;
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

// Columns a UTF-8 text takes, one a character.
std::size_t Columns(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string Pad(const std::string& text, std::size_t width) {
    const std::size_t cols = Columns(text);
    return cols >= width ? text : text + std::string(width - cols, ' ');
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

} // namespace

double ClassCalculator::Seconds() const {
    if (!started) return 0;
    const auto until = state == State::Ended ? end : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(until - start).count();
}

const char* ClassCalculator::Result() const {
    if (!started) return code == 130 || failure.empty() ? "not started" : "failed";
    if (code == 0) return "done";
    if (code == 130) return "stopped";
    return "failed";
}

std::string ClassCalculator::Reason() const {
    if (code == 0 || (started && code == 130)) return {};
    // Killed from outside, its run could say nothing of it.
    if (signal != 0) {
        const char* name = strsignal(signal);
        return "its run ended by signal " + std::to_string(signal) +
               (name ? std::string(" (") + name + ")" : std::string());
    }
    if (!failure.empty()) return failure;
    if (!lastLine.empty()) return lastLine;
    if (!started) return "stopped before its turn";
    return "exit code " + std::to_string(code);
}

std::string ProgressLine(const ClassCalculator& c, std::size_t nameWidth, std::size_t width) {
    std::string line = Pad(c.shown, nameWidth) + "  ";
    switch (c.state) {
    case ClassCalculator::State::Waiting:
        line += "waiting for its turn";
        break;
    case ClassCalculator::State::Running: {
        constexpr int kBar = 20;
        const double f = c.total > 0 ? std::min(1.0, static_cast<double>(c.count) / c.total) : 0;
        std::string bar(static_cast<std::size_t>(f * kBar), '#');
        bar.resize(kBar, '.');
        line += "[" + bar + "] ";
        if (c.total > 0) line += std::to_string(c.count) + "/" + std::to_string(c.total) + " ";
        line += c.status;
        break;
    }
    case ClassCalculator::State::Ended:
        line += c.Result();
        if (c.code == 0) {
            line += " (" + std::to_string(c.written.size() + c.sent.size()) + " files, " +
                    std::to_string(c.bytes) + " bytes, " + Seconds(c.Seconds()) + ")";
        } else if (!c.Reason().empty()) {
            line += ": " + c.Reason();
        }
        break;
    }
    return Cut(line, width);
}

// The width of the ID column: 0 when no calculator told an ID.
std::size_t IdWidth(const std::vector<ClassCalculator>& set) {
    std::size_t width = 0;
    for (const ClassCalculator& c : set)
        width = std::max(width, Columns(c.calcId));
    return width == 0 ? 0 : std::max(width, std::string("ID").size());
}

std::string IdCell(const ClassCalculator& c, std::size_t width) {
    return width == 0 ? std::string() : Pad(c.calcId.empty() ? "-" : c.calcId, width) + "  ";
}

void PrintCombinedOutput(std::FILE* out, const std::vector<ClassCalculator>& set, bool headed) {
    std::size_t width = std::string("CALCULATOR").size();
    const std::size_t idWidth = IdWidth(set);
    const std::string* heading = nullptr;
    bool shared = headed;
    for (const ClassCalculator& c : set) {
        if (c.output.empty()) continue;
        width = std::max(width, Columns(c.shown));
        if (heading == nullptr)
            heading = &c.output.front();
        else if (c.output.front() != *heading)
            shared = false;
    }
    if (heading == nullptr) return;
    if (shared) {
        std::fprintf(out, "%s  %s%s\n", Pad("CALCULATOR", width).c_str(),
                     idWidth ? (Pad("ID", idWidth) + "  ").c_str() : "", heading->c_str());
    }
    for (const ClassCalculator& c : set) {
        for (std::size_t i = shared ? 1 : 0; i < c.output.size(); ++i)
            std::fprintf(out, "%s  %s%s\n", Pad(c.shown, width).c_str(), IdCell(c, idWidth).c_str(),
                         c.output[i].c_str());
    }
}

void PrintSummary(std::FILE* out, const std::vector<ClassCalculator>& set) {
    const bool students = std::any_of(set.begin(), set.end(),
                                      [](const ClassCalculator& c) { return !c.student.empty(); });
    std::size_t nameWidth = std::string("CALCULATOR").size();
    std::size_t cableWidth = std::string("CABLE").size();
    for (const ClassCalculator& c : set) {
        nameWidth = std::max(nameWidth, Columns(c.shown));
        cableWidth = std::max(cableWidth, Columns(c.member.label));
    }
    const std::size_t idWidth = IdWidth(set);
    std::fprintf(out, "%s  ", Pad("CALCULATOR", nameWidth).c_str());
    if (students) std::fprintf(out, "%s  ", Pad("CABLE", cableWidth).c_str());
    if (idWidth) std::fprintf(out, "%s  ", Pad("ID", idWidth).c_str());
    std::fprintf(out, "%-11s  %5s  %9s  %8s  %s\n", "RESULT", "FILES", "BYTES", "TIME", "REASON");
    int done = 0, failed = 0, stopped = 0;
    for (const ClassCalculator& c : set) {
        const std::string result = c.Result();
        done += result == "done";
        failed += result == "failed";
        stopped += result == "stopped" || result == "not started";
        std::fprintf(out, "%s  ", Pad(c.shown, nameWidth).c_str());
        if (students) std::fprintf(out, "%s  ", Pad(c.member.label, cableWidth).c_str());
        std::fputs(IdCell(c, idWidth).c_str(), out);
        const std::string reason = c.Reason();
        std::fprintf(out, "%-11s  %5zu  %9lld  %8s%s%s\n", result.c_str(),
                     c.written.size() + c.sent.size(), c.bytes, Seconds(c.Seconds()).c_str(),
                     reason.empty() ? "" : "  ", reason.c_str());
    }
    std::fprintf(out, "%zu calculator%s: %d done, %d failed, %d stopped or not started.\n",
                 set.size(), set.size() == 1 ? "" : "s", done, failed, stopped);
    // Why IDs are not known, one line a reason: thirty TI-85s make one line, not thirty.
    std::vector<std::pair<std::string, std::string>> notes; // reason, calculators
    for (const ClassCalculator& c : set) {
        if (c.idNote.empty() || !c.calcId.empty()) continue;
        auto it = std::find_if(notes.begin(), notes.end(),
                               [&](const auto& n) { return n.first == c.idNote; });
        if (it == notes.end())
            notes.emplace_back(c.idNote, c.shown);
        else
            it->second += ", " + c.shown;
    }
    for (const auto& [note, who] : notes)
        std::fprintf(out, "ID not known for %s: %s\n", who.c_str(), note.c_str());
}

std::string SummaryJson(const std::string& command, const std::vector<ClassCalculator>& set) {
    const auto list = [](const std::vector<std::string>& items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + files::JsonString(items[i]);
        return out + "]";
    };
    std::string out = "{\"command\": " + files::JsonString(command) + ", \"calculators\": [";
    bool allDone = true;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const ClassCalculator& c = set[i];
        allDone = allDone && c.code == 0;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", c.Seconds());
        const std::string reason = c.Reason();
        out += i ? ",\n  " : "\n  ";
        out +=
            "{\"calculator\": " + files::JsonString(c.shown) +
            ", \"cable\": " + files::JsonString(c.member.label) + ", \"student\": " +
            (c.student.empty() ? std::string("null") : files::JsonString(c.student)) +
            ", \"folder\": " +
            (c.folder.empty() ? std::string("null") : files::JsonString(c.folder)) +
            ", \"calculator_id\": " +
            (c.calcId.empty() ? std::string("null") : files::JsonString(c.calcId)) +
            ", \"calculator_id_note\": " +
            (c.idNote.empty() || !c.calcId.empty() ? std::string("null")
                                                   : files::JsonString(c.idNote)) +
            ", \"result\": " + files::JsonString(c.Result()) +
            ", \"exit_code\": " + std::to_string(c.started ? c.code : -1) +
            ", \"files\": " + list(c.written.empty() ? c.sent : c.written) +
            ", \"bytes\": " + std::to_string(c.bytes) + ", \"seconds\": " + seconds +
            ", \"reason\": " + (reason.empty() ? std::string("null") : files::JsonString(reason)) +
            ", \"output\": " + list(c.output) + "}";
    }
    out += std::string("\n], \"succeeded\": ") + (allDone ? "true" : "false") + "}\n";
    return out;
}

} // namespace quenbix::cli
