// SPDX-License-Identifier: GPL-3.0-or-later
// The check every received file passes before it replaces anything: the bytes a writer made
// are read again by the same reader that `info` and `send` use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quenbix::files {

// Empty when `bytes` read back whole: no error, every checksum that can be checked holding,
// and exactly `variables` variables (a backup counts as one, a Flash file's object too). Otherwise what is wrong, in
// words for a message; `file` names the file in them.
std::string ReadBackProblem(std::span<const std::uint8_t> bytes, std::size_t variables,
                            const std::string& file);

} // namespace quenbix::files
