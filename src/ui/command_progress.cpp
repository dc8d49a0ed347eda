// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/command_progress.h"

#include <algorithm>
#include <cstdio>

namespace quenbix::ui {

std::string ByteText(std::int64_t bytes) {
    char buf[32];
    if (bytes < 1000)
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
    else if (bytes < 1000 * 1000)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return buf;
}

void CommandProgress::Start(int files, std::int64_t totalBytes, Clock::time_point now) {
    *this = CommandProgress();
    running_ = true;
    files_ = files;
    totalBytes_ = totalBytes;
    start_ = now;
}

void CommandProgress::ItemStarted(std::int64_t size) {
    if (item_ > 0) doneBefore_ += std::max(itemSize_, itemRuns_ + current_);
    ++item_;
    itemSize_ = size;
    itemRuns_ = 0;
    current_ = 0;
}

void CommandProgress::Moved(std::int32_t count, std::int32_t total, std::int32_t runCount,
                            std::int32_t runTotal) {
    if (!running_) return;
    // A reset or a new block ends the block before: what it reached counts whole.
    if (total <= 1 || count < current_) {
        itemRuns_ += runTotal > 1 ? runCount + 1 : current_;
        current_ = total <= 1 ? 0 : count;
        return;
    }
    current_ = count;
}

std::int64_t CommandProgress::BytesDone() const {
    std::int64_t inItem = itemRuns_ + current_;
    if (itemSize_ > 0) inItem = std::min(inItem, itemSize_);
    const std::int64_t done = doneBefore_ + inItem;
    return totalBytes_ > 0 ? std::min(done, totalBytes_) : done;
}

std::string CommandProgress::Text(Clock::time_point now, const char* itemWord) const {
    const std::int64_t done = BytesDone();
    std::string text;
    if (files_ > 0)
        text = std::string(itemWord) + " " + std::to_string(std::max(item_, 1)) + " of " +
               std::to_string(files_) + ", ";
    text += totalBytes_ > 0 ? ByteText(done) + " of " + ByteText(totalBytes_) : ByteText(done);
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (done > 0 && seconds > 0.2) {
        const double rate = static_cast<double>(done) / seconds;
        text += ", " + ByteText(static_cast<std::int64_t>(rate)) + "/s";
        if (totalBytes_ > done && rate > 0) {
            const long left =
                static_cast<long>(static_cast<double>(totalBytes_ - done) / rate + 0.5);
            char buf[48];
            if (left >= 60)
                std::snprintf(buf, sizeof buf, ", %ld min %02ld s left", left / 60, left % 60);
            else
                std::snprintf(buf, sizeof buf, ", %ld s left", left);
            text += buf;
        }
    }
    return text;
}

void CommandProgress::Record(Outcome outcome, const std::string& name, const std::string& reason) {
    outcomes_.push_back({outcome, name, reason});
}

int CommandProgress::Count(Outcome outcome) const {
    return static_cast<int>(
        std::count_if(outcomes_.begin(), outcomes_.end(),
                      [outcome](const Entry& e) { return e.outcome == outcome; }));
}

std::string CommandProgress::Summary(const char* doneWord) const {
    if (outcomes_.empty()) return {};
    std::string text = std::to_string(Count(Outcome::Done)) + " " + doneWord;
    for (const auto& [outcome, word] :
         {std::pair{Outcome::Refused, "refused"}, std::pair{Outcome::Failed, "failed"}}) {
        const int n = Count(outcome);
        if (n == 0) continue;
        text += ", " + std::to_string(n) + " " + word + ": ";
        // A few names in the line; the box beside it holds them all.
        constexpr int kNamed = 5;
        int named = 0;
        for (const Entry& e : outcomes_) {
            if (e.outcome != outcome || named == kNamed) continue;
            text += (named ? ", " : "") + e.name + (e.reason.empty() ? "" : " (" + e.reason + ")");
            ++named;
        }
        if (n > kNamed) text += " and " + std::to_string(n - kNamed) + " more";
    }
    return text;
}

} // namespace quenbix::ui
