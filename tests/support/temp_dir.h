// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory for one test, made the current directory while the test runs (received
// files are named without a directory) and removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quenbix::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

} // namespace quenbix::test
