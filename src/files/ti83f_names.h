// SPDX-License-Identifier: GPL-3.0-or-later
// Names and extensions of TI-83 Plus family variables. Lists, matrices, strings, pictures,
// graph databases, Y-vars and images carry a token in their 8-byte name field (5D 00 is L1,
// 5C 00 is [A], AA 00 is Str1, ...), real and complex variables a letter, programs, appvars and
// groups plain text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/naming.h"

namespace quenbix::files {

// The name as the calculator shows it: "L₁"-style lists as "L1", named lists as "ʟHIGH",
// "[A]", "Str1", "Pic1", "GDB1", "Y1", "X1T", "r1", "u", "Image1", "θ"; "Window", "RclWindow"
// and "TblSet" for the settings; plain names cut at their first zero byte. A byte with no
// character shows as "\xNN", so nothing is dropped.
std::string Ti83fDisplayName(std::uint8_t type, std::span<const std::uint8_t> name);

// The stem of the file name a received variable gets: the ASCII form of a token ("L1",
// "LHIGH", "A" for [A], "Str1", "Pic1", "Image1", "Window"), a plain name made safe by
// SafeFileName. Never holds '/', never "." or "..".
std::string Ti83fFileStem(std::uint8_t type, std::span<const std::uint8_t> name);

// The extension, lower case and without the dot, of a variable of that type: "8xp", "8xl",
// "8xv", ... ("8ci" for a picture of a colour model, "8ca" for an image). A type that no file
// holds gives "8x_".
std::string Ti83fExtension(std::uint8_t type, bool colour);

// What a type code holds, in words ("program", "real list", ...); "type 0xNN" when unknown.
std::string Ti83fTypeName(std::uint8_t type);

// The received-variable naming for the family from the entry record (length word, then the
// variable header): "<stem>.<extension>", a backup "BACKUP.8xb".
ReceivedName NameReceivedTi83f(std::span<const std::uint8_t> record, bool colour);

// The group-file extension of the family.
inline constexpr const char* kTi83fGroupExtension = ".8xg";

} // namespace quenbix::files
