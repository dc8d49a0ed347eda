// SPDX-License-Identifier: GPL-3.0-or-later
// The private-profile text format of the settings file: "[section]" header lines followed by
// "key=value" lines. Section and key names match without regard to case; blank lines and
// lines starting with ';' are kept as they are when the file is rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenbix {

// Empty when path is a regular file that can be read, or does not exist; otherwise why it
// cannot serve as a settings file ("is a FIFO", "is a directory", "cannot be read (...)").
// Never blocks: a FIFO is opened without waiting for a writer.
std::string ProfileFileProblem(const std::string& path);

// Reads an integer key as ReadProfileInt does, but in 64 bits: a value beyond them is held at
// about +-2^62, never wrapped, so that a caller can tell a value out of its range. Nothing when
// the file, section or key is missing or the value is empty.
std::optional<std::int64_t> ReadProfileNumber(const std::string& path, std::string_view section,
                                              std::string_view key);

// Reads an integer key. A missing file, section or key, or an empty value, gives `def`.
// Otherwise the value is read as the window system's integer read does: leading blanks are
// skipped, an optional sign, then a "0x" prefix for hexadecimal or decimal digits, up to the
// first character that is not a digit; text with no digits gives 0 ("abc" is 0, "12ab" is 12).
// The arithmetic wraps modulo 2^32, so a value too large keeps its low 32 bits.
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int def);

// Reads a text key into buf of `size` bytes, the terminating zero included: at most size - 1
// characters, the rest cut off. Surrounding blanks of the value and one pair of surrounding
// double quotes are removed. A missing file, section or key gives `def` (cut the same way).
// Returns the number of characters stored.
std::size_t ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view def, char* buf,
                              std::size_t size);

// Writes a text key, adding the section and the key where they are missing and keeping every
// other line. The file and its directory are created when missing. The new contents go to a
// temporary file beside the target, which is then renamed over it, so a failure never leaves
// a damaged file. Refuses a key or value that would break the line format (line breaks, '='
// or '[' in a key). Returns false with the reason in error.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string& error);

} // namespace quenbix
