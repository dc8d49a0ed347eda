// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the small calculator files under tests/fixtures/files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/calc_file.h"

namespace quenbix::files::test {

inline std::string FixturePath(const std::string& name) {
    return std::string(QUENBIX_FIXTURES) + "/files/" + name;
}

inline std::vector<std::uint8_t> LoadFixture(const std::string& name) {
    auto r = ReadWholeFile(FixturePath(name));
    EXPECT_TRUE(r.ok()) << r.error;
    return r.ok() ? *r.value : std::vector<std::uint8_t>{};
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

} // namespace quenbix::files::test
