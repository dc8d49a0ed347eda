// SPDX-License-Identifier: GPL-3.0-or-later
// A file written so that a stop or a failure never leaves a damaged file behind and never
// destroys the file that was there before: the bytes go to a temporary file beside the
// target, which is put in place only when the whole file is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quenbix {

class PendingFile {
  public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { Discard(); }

    // Creates the temporary file in the target's directory. False when that directory cannot
    // be written; error says why.
    bool Create(const std::string& target, std::string& error);
    // Writes the bytes and puts the file in place under the target's name.
    bool Commit(std::span<const std::uint8_t> bytes, std::string& error);
    // Removes the temporary file; the target is left as it was.
    void Discard();

    bool open() const { return fd_ >= 0; }
    const std::string& target() const { return target_; }

  private:
    int fd_ = -1;
    std::string target_;
    std::string temp_;
};

} // namespace quenbix
