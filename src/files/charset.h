// SPDX-License-Identifier: GPL-3.0-or-later
// The calculators' own character sets, as far as their public documentation gives a Unicode
// character for a code: used to turn variable names into readable file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenbix::files {

// The Unicode character that the model's character set shows for a code, or 0 when the code
// is plain ASCII there or has no single Unicode counterpart. Only characters outside ASCII
// are given, so a mapped name never gains a '/', a '.' or any other ASCII byte.
char32_t CalcCharToUnicode(std::uint8_t calcType, std::uint8_t code);

// The code that CalcCharToUnicode maps onto `ch` (the lowest, should two share it), or -1.
int UnicodeToCalcChar(std::uint8_t calcType, char32_t ch);

// UTF-8 as file names and JSON need it.
void AppendUtf8(std::string& out, char32_t ch);
// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 for a malformed one;
// `ch` receives the character.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t at, char32_t& ch);

} // namespace quenbix::files
