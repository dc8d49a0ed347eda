// The calculators' own character sets, as far as their public documentation gives a Unicode
// character for a code: used to turn variable names into readable file names.
#pragma once

#include <cstdint>

namespace quenbix::files {

// The Unicode character that the model's character set shows for a code, or 0 when the code
// is plain ASCII there or has no single Unicode counterpart. Only characters outside ASCII
// are given, so a mapped name never gains a '/', a '.' or any other ASCII byte.
char32_t CalcCharToUnicode(std::uint8_t calcType, std::uint8_t code);

// The code that CalcCharToUnicode maps onto `ch` (the lowest, should two share it), or -1.
int UnicodeToCalcChar(std::uint8_t calcType, char32_t ch);

} // namespace quenbix::files
