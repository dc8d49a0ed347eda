// SPDX-License-Identifier: GPL-3.0-or-later
// A whole command's progress, beside the meter's one block: files and bytes done of the
// total (when it is known beforehand, as for a send), the rate and the time left; and the
// outcome of each file or variable, for the summary at the end ("3 sent, 1 refused: ...").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quenbix::ui {

class CommandProgress {
  public:
    using Clock = std::chrono::steady_clock;

    // A command of `files` items of `totalBytes` bytes in all; 0 for what is not known (a
    // receive: the calculator decides).
    void Start(int files, std::int64_t totalBytes, Clock::time_point now);
    // The next item begins; its size when known.
    void ItemStarted(std::int64_t size);
    // What the meter reported last: the byte `count` of a block of `total` (0 of 1 at a
    // reset), and the run the report ended (the meter's RunCount and RunTotal).
    void Moved(std::int32_t count, std::int32_t total, std::int32_t runCount,
               std::int32_t runTotal);
    bool Running() const { return running_; }
    void Finish() { running_ = false; }

    std::int64_t BytesDone() const;
    // "File 2 of 3, 14.2 of 30.1 KB, 1.9 KB/s, 8 s left"; without a known total, "1 received,
    // 3.0 KB, 1.2 KB/s". Empty before the first byte.
    std::string Text(Clock::time_point now, const char* itemWord = "File") const;

    // Outcomes, named as the user knows them.
    enum class Outcome { Done, Refused, Failed };
    void Record(Outcome outcome, const std::string& name, const std::string& reason = {});
    // "3 sent, 1 refused: PROG (out of memory)"; doneWord is "sent", "received" ...; empty
    // when nothing was recorded.
    std::string Summary(const char* doneWord) const;
    int Count(Outcome outcome) const;

  private:
    bool running_ = false;
    int files_ = 0;
    int item_ = 0;
    std::int64_t totalBytes_ = 0;
    std::int64_t doneBefore_ = 0; // bytes of the items before the current one
    std::int64_t itemSize_ = 0;
    std::int64_t itemRuns_ = 0; // bytes of the finished blocks of the current item
    std::int32_t current_ = 0;  // bytes of the block under way
    Clock::time_point start_{};
    struct Entry {
        Outcome outcome;
        std::string name, reason;
    };
    std::vector<Entry> outcomes_;
};

// "1.2 KB", "340 B", "2.4 MB".
std::string ByteText(std::int64_t bytes);

} // namespace quenbix::ui
