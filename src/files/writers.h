// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the calculator files: single-variable, group and backup files of both families,
// byte for byte in the calculators' layouts. This is the one place that knows them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/calc_file.h"
#include "link/models.h"

namespace quenbix::files {

// The comment texts the files carry.
inline constexpr const char* kTransferComment = "File transferd using Quenbix 3.4";
inline constexpr const char* kGroupComment = "File saved by Quenbix 3.4";

// "**TI8%c**" for a model code below 8; "**TI92P*" or "**TI89**" for 8 (by save92);
// "**TI92**" from 9 on; "**TI83F*" for the TI-83 Plus family's 0x23.
std::string SignatureFor(std::uint8_t calcType, bool save92);
// The signature for a model: a Voyage 200 always "**TI92P*" (its files are TI-92 Plus files);
// every other model as SignatureFor its code, ti89Save92 choosing between "**TI92P*" and
// "**TI89**" for the code the TI-89, TI-89 Titanium and TI-92 Plus share.
std::string SignatureForModel(Model model, bool ti89Save92);

// One TI-8x entry: the variable header exactly as the calculator sent it (the L bytes) and
// its data blocks (one, or the parts of a backup), each exactly as sent.
struct Ti8xEntryData {
    std::vector<std::uint8_t> header;
    std::vector<std::vector<std::uint8_t>> blocks;
};

// A TI-8x file (single-variable, group or backup: the layout is the same): the 55-byte header,
// the entries with their length words, the file checksum. The data-section length is written
// as its low 16 bits. For the TI-83 Plus family's code the file is BuildTi83fFile's (empty
// where that refuses).
std::vector<std::uint8_t> WriteTi8xFile(std::uint8_t calcType,
                                        std::span<const Ti8xEntryData> entries);

// As WriteTi8xFile, but refuses what the layout cannot hold instead of writing a file whose
// lengths are wrong: a header or block over 65,535 bytes, or a data section (all entries, the
// length words included) over 65,535 bytes, which the 16-bit field at offset 53 cannot count.
// WriteTi8xFile gives an empty vector where this refuses a header or block.
Result<std::vector<std::uint8_t>> BuildTi8xFile(std::uint8_t calcType,
                                                std::span<const Ti8xEntryData> entries);

// The 12-byte table-entry record of a received TI-89/92 variable: its own name (no folder) in
// bytes 0..7 padded with zeros, the type in byte 8, the attribute in byte 9 (as the listing
// gives it: 0 none, 1 locked, 3 archived), zeros in 10..11.
struct Ti89Record {
    std::uint8_t bytes[12] = {};
};

// A TI-89/92 single-variable or backup file as the receive command writes it: one table entry
// at offset 60 whose data block starts at 82; the block holds four zero bytes, then each part's
// packet data less its first four bytes, then the checksum of the last part's bytes.
// The file-size field holds 84 plus the total packet-data length of the parts (for a single
// variable, the file's length); as a full 32-bit value.
// `folder` is the default folder (at most 8 bytes used, padded with zeros).
std::vector<std::uint8_t>
WriteTi89VarFile(std::uint8_t calcType, bool save92, std::span<const std::uint8_t> folder,
                 const Ti89Record& record,
                 std::span<const std::vector<std::uint8_t>> partPacketData);
// The same for a model, signed by SignatureForModel.
std::vector<std::uint8_t>
WriteTi89VarFile(Model model, bool ti89Save92, std::span<const std::uint8_t> folder,
                 const Ti89Record& record,
                 std::span<const std::vector<std::uint8_t>> partPacketData);

// One variable of a TI-89/92 group as received: its folder ("main" when the calculator sent
// none), its own name (at most 8 bytes), the type, the whole packet data (its first four
// bytes included), which the data block copies, with four zero bytes in place of the first
// four, and the attribute its entry keeps (0 none, 1 locked, 3 archived).
struct Ti89GroupVar {
    std::vector<std::uint8_t> folder;
    std::vector<std::uint8_t> name;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> packetData;
    std::uint8_t attribute = 0;
};

// A TI-89/92 group file: a folder entry wherever the folder changes (and before the first
// variable), variable entries, the file size, the end-of-table mark, the data blocks back to
// back, each with the checksum of its packet data.
std::vector<std::uint8_t> WriteTi89GroupFile(std::uint8_t calcType, bool save92,
                                             std::span<const Ti89GroupVar> vars);
// The same for a model, signed by SignatureForModel.
std::vector<std::uint8_t> WriteTi89GroupFile(Model model, bool ti89Save92,
                                             std::span<const Ti89GroupVar> vars);

} // namespace quenbix::files
