// SPDX-License-Identifier: GPL-3.0-or-later
// "**TI83F*" variable files of the TI-83 Plus and TI-84 Plus family (the 84 Plus C SE and CE
// files carry the same signature): the 55-byte header, entries of the calculator's own
// variable header (13 bytes: size, type, name, version, flag; 11 in older files; 9 in a
// backup) and data, and the file checksum. Reading keeps every byte where it is, so a file
// read from disk is sent exactly as stored; writing always gives 13-byte headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/calc_file.h"
#include "files/writers.h"

namespace quenbix::files {

inline constexpr std::uint8_t kTi83fFlagArchived = 0x80;
inline constexpr std::uint8_t kTi83fBackupType = 0x13;

// One entry: the L header bytes after the length word (sent unchanged as the variable header)
// and its data block (three for a backup).
struct Ti83fEntry {
    Span header;
    std::uint8_t type = 0;
    std::uint8_t name[8] = {}; // raw; a backup has none
    std::uint8_t version = 0;  // 0 where the header has no version byte
    std::uint8_t flag = 0;     // 0x80 archived; 0 where the header has no flag byte
    bool backup = false;
    std::vector<Span> blocks;
    bool archived() const { return (flag & kTi83fFlagArchived) != 0; }
};

struct Ti83fFile {
    std::uint8_t product = 0;   // byte 10, kept as read
    std::string comment;        // cut at its first zero byte
    std::string rawComment;     // all 42 bytes, what follows a zero byte included
    std::size_t checksumAt = 0; // where the file checksum stands: 55 + the data-section length
    std::uint16_t storedChecksum = 0;
    bool checksumOk = false;
    // Bytes after the checksum, which the file's own length field leaves out. Never sent.
    std::size_t trailingBytes = 0;
    // The length field at offset 53 does not match the entries; they were walked up to the
    // last two bytes of the file instead.
    bool lengthFieldWrong = false;
    std::uint16_t lengthField = 0;
    std::vector<Ti83fEntry> entries;
};

// True for "**TI83F*".
bool IsTi83fFile(std::span<const std::uint8_t> file);

// Reads a "**TI83F*" file. The entries run from offset 55 to 55 + the length field when that
// walk ends exactly there (bytes after the checksum are counted, not read); otherwise they are
// walked up to the file's last two bytes. Refuses, naming `displayName`, a file whose entries
// cannot be walked either way, a header length other than 13 or 11 (9 for a backup), or an
// entry whose header gives a size that its data block does not have.
Result<Ti83fFile> ReadTi83fFile(std::span<const std::uint8_t> file, const std::string& displayName);

// The 13-byte variable header of the family: data size, type, 8-byte name (zero padded),
// version, flag.
std::vector<std::uint8_t> Ti83fVarHeader(std::uint16_t dataLength, std::uint8_t type,
                                         std::span<const std::uint8_t> name, std::uint8_t version,
                                         std::uint8_t flag);

// A "**TI83F*" file: single-variable, group (several entries) or backup, from the headers and
// blocks exactly as a calculator sent them. An 11-byte header is written as 13 (version and
// flag 0). `product` is byte 10: 0 for a new file, the byte read when a file is saved again.
// `comment`: up to 41 bytes and a zero byte, zero padded; 42 bytes are written as they are
// (a file's rawComment, so that a file read and saved again is the same bytes).
// Refuses a header of another length (9 only for a backup with three blocks), an entry with
// other than one block, and a data section larger than the 16-bit length field counts.
Result<std::vector<std::uint8_t>> BuildTi83fFile(std::span<const Ti8xEntryData> entries,
                                                 std::uint8_t product = 0,
                                                 const std::string& comment = kTransferComment);

} // namespace quenbix::files
