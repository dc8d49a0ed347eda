// SPDX-License-Identifier: GPL-3.0-or-later
// Names of received variables: the extension tables, the naming rule of each model, the
// backup names and the group-file extension; and the mapping of a calculator's name onto a
// file name that is safe on a Linux file system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/models.h"

namespace quenbix::files {

// The model's extension for a type code: "85N", "89Z", ... A type code beyond the model's
// table gives the model's "_" extension ("85_", "89_"). Empty for a model without a table.
// The TI-83 Plus family's code 0x23 gives its lower-case ones ("8xp", "8xl", ...).
std::string ExtensionFor(std::uint8_t calcType, std::uint8_t type);

struct ReceivedName {
    bool named = false;  // false for a model without a naming rule: the user names the file
    bool backup = false; // the variable is a backup (it travels in three parts)
    std::string name;    // the file name as the calculator's bytes give it ("ABC.85N")
};

// The received-variable naming from the entry record that the receive command built:
// TI-8x: the entry header with its length word (as stored in the file);
// TI-89/92: the 12-byte record (name in bytes 0..7, type in byte 8).
ReceivedName NameReceivedVariable(std::uint8_t calcType, std::span<const std::uint8_t> record);

// Whether a type code is a backup when received: 15 on the TI-82, 15 and 19 on the TI-83,
// 29 on the TI-85, TI-86 and TI-89/92 family.
bool IsReceivedBackup(std::uint8_t calcType, std::uint8_t type);

// The group-file extension for a model: ".85G", ".89G" (for 8), ".92G" (from 9 on).
std::string GroupExtensionFor(std::uint8_t calcType);
// Appends the group extension when the chosen path holds no '.' anywhere.
std::string ApplyGroupExtension(const std::string& path, std::uint8_t calcType);

// The forms that know the model, for what its code cannot tell: a Voyage 200's variables get
// "v2?" extensions (".v2p", ".v2f", ...; group ".v2g"), a colour TI-84 Plus C SE's or CE's
// pictures ".8ci". Every other model as the model-code forms above.
std::string ExtensionForModel(Model model, std::uint8_t type);
ReceivedName NameReceivedVariable(Model model, std::span<const std::uint8_t> record);
std::string GroupExtensionForModel(Model model);
// Appends GroupExtensionForModel when the chosen path holds no '.' anywhere.
std::string ApplyGroupExtension(const std::string& path, Model model);

// A file name built from a calculator's bytes, made safe: a name that is fine on a Linux file
// system is kept unchanged; otherwise '/', NUL, control bytes, a name of "." or "..", and
// bytes outside ASCII are mapped to a readable, reversible form, and characters of the
// calculator's own character set become their Unicode counterparts in UTF-8. The result never
// holds '/' and is never "." or "..", so it cannot leave the directory it is put in.
std::string SafeFileName(std::string_view calcName, std::uint8_t calcType);

// A variable's name as a status line, a listing or a message shows it: for the TI-83 Plus
// family (code 0x23) as the calculator shows it, by its type (Ti83fDisplayName: "L1", "[A]",
// "Str1", "Pic1", "θ"), from the raw 8-byte name field; for every other model SafeFileName.
std::string VariableDisplayName(std::uint8_t calcType, std::uint8_t type, std::string_view name);

// The file name of a received variable, made safe: the variable's own name goes through
// SafeFileName before the extension is added, so that an empty name or "." gives "%.85N" or
// "%2E.85N" and never a hidden file. The backup names are kept as they are.
std::string SafeReceivedFileName(const ReceivedName& formed, std::uint8_t calcType);

// The calculator's bytes back from a name that SafeFileName made; nothing when `fileName`
// holds something that no escape or character of that model's set accounts for.
std::optional<std::string> CalcNameFromSafeFileName(std::string_view fileName,
                                                    std::uint8_t calcType);

} // namespace quenbix::files
