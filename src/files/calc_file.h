// SPDX-License-Identifier: GPL-3.0-or-later
// Reading calculator files: recognising the family and model by the signature, and walking
// the entries of TI-8x and TI-89/92 files as the sending side needs them. Every length and
// offset is checked against the file's size and against the transfer buffer before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenbix::files {

// The result of a read: the value, or the text of what is wrong (naming the file).
template <class T> struct Result {
    std::optional<T> value;
    std::string error;
    bool ok() const { return value.has_value(); }
};

// True when the first four bytes are "**TI".
bool HasCalcSignature(std::span<const std::uint8_t> file);

// The model code that bytes 4..6 of a signature give: byte 6 'P' gives 8, byte 4 '9' gives 9,
// byte 4 '8' gives the digit of byte 5 (9 turned into 8); otherwise `previous` is kept. A
// "**TI83F*" file (TI-83 Plus family) and a "**TIFL**" Flash file have no model code of the
// seven: "**TI83F*" gives the family's code 0x23 (never a TI-83's 3); a Flash file keeps
// `previous`.
std::uint8_t ModelFromSignature(std::span<const std::uint8_t> file, std::uint8_t previous);

// The layout a file's signature selects.
enum class FileFamily {
    Unknown,  // no "**TI" signature, or one of no layout known here ("**TI73**")
    Ti8x,     // "**TI82**", "**TI83**", "**TI85**", "**TI86**"
    Ti83Plus, // "**TI83F*": TI-83 Plus, TI-84 Plus, their SE, the 84 Plus C SE and CE
    Ti89,     // "**TI89**", "**TI92P*", "**TI92**" (TI-89 Titanium and Voyage 200 alike)
    Flash,    // "**TIFL**": applications, operating systems, certificates
};
FileFamily FamilyOfFile(std::span<const std::uint8_t> file);

// Where a run of bytes lies in the file.
struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// One entry of a TI-8x file: its header (the L bytes after the length word) and its data
// blocks (the D bytes after each length word).
struct Ti8xEntry {
    Span header;
    std::uint8_t type = 0;
    bool backup = false; // type code 15, 19 (TI-83) or 29
    std::vector<Span> blocks;
};

struct Ti8xWalk {
    std::vector<Ti8xEntry> entries;
};

// Walks a TI-8x file from offset 55 while the position is before the file length minus 2. A
// "**TI83F*" file is walked as ReadTi83fFile reads it (bytes after its checksum left out),
// whatever `calcType` and `backupParts` say.
// A backup entry has `backupParts` data blocks (3, or 4 for a TI-86 backup sent in 4 parts).
// Refuses, with a message naming `displayName`, a file whose lengths run past its end or
// whose header or block would not fit the transfer buffer with its packet framing
// (L + 4, D + 4 at most 65,539, which every 16-bit length fits).
Result<Ti8xWalk> WalkTi8xFile(std::span<const std::uint8_t> file, std::uint8_t calcType,
                              int backupParts, const std::string& displayName);

// True when a type code counts as a backup on reading for that model: as it is received
// and written for the TI-82 (15), TI-83 (15, 19), TI-85 and TI-86 (29); 15 and 29 for any
// other model code below 8.
bool IsTi8xBackupType(std::uint8_t calcType, std::uint8_t type);

// One table entry of a TI-89/92 file.
struct Ti89Entry {
    bool folder = false;        // type code 0x1F
    std::uint8_t name[8] = {};  // padded with zero bytes
    std::size_t nameLength = 0; // bytes before the first zero, at most 8
    std::uint8_t type = 0;
    std::uint8_t attribute = 0;
    std::uint32_t dataOffset = 0;
    // Variable entries only: the variable data and the stored checksum that follow the
    // block's 4 leading bytes and its big-endian size.
    std::uint16_t size = 0; // S
    Span data;              // the S data bytes
    std::uint16_t storedChecksum = 0;
    bool checksumOk = false; // the stored checksum equals the sum of the size bytes and data
};

struct Ti89Walk {
    std::uint8_t defaultFolder[8] = {}; // offset 10, padded with zero bytes
    std::vector<Ti89Entry> entries;     // in table order, folder entries included
};

// Where a walked TI-8x file's variable headers contradict their data: each header gives its
// data's size again (a TI-82/83 backup's header the sizes of its three parts), and a file whose
// two disagree is damaged, since a calculator sent it would go by the header. Empty when they
// agree.
std::string Ti8xSizeProblem(std::span<const std::uint8_t> file, std::uint8_t calcType,
                            const Ti8xWalk& walk);

// Walks a TI-89/92 file: N at 58, the table from 60, each variable's data block. Refuses a
// table or block that runs past the end or a variable too large for one data packet
// (S + 6 above 65,535).
Result<Ti89Walk> WalkTi89File(std::span<const std::uint8_t> file, const std::string& displayName);

// Reads a whole file into memory; the error text names the path.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

} // namespace quenbix::files
