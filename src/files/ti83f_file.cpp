// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/ti83f_file.h"

#include <algorithm>
#include <cstring>

#include "files/file_layout.h"
#include "link/packets.h"

namespace quenbix::files {

namespace {

constexpr std::size_t kProductOffset = 10;
constexpr std::size_t kFullHeader = 13;
constexpr std::size_t kShortHeader = 11;
constexpr std::size_t kBackupHeader = 9;
constexpr std::size_t kBackupParts = 3;

std::string Num(std::size_t v) {
    return std::to_string(v);
}

// Walks the entries from offset 55 to `end`; empty `error` when they fill it exactly.
std::vector<Ti83fEntry> WalkEntries(std::span<const std::uint8_t> file, std::size_t end,
                                    std::string& error) {
    std::vector<Ti83fEntry> entries;
    std::size_t pos = kTi8xHeaderSize;
    while (pos < end) {
        const std::string where = "entry " + Num(entries.size() + 1) + " (offset " + Num(pos) + ")";
        if (end - pos < 2) {
            error = where + ": its header length runs past the end of the entries.";
            return {};
        }
        const std::size_t l = ReadLe16(file, pos);
        if (l > end - pos - 2) {
            error = where + ": header of " + Num(l) + " bytes runs past the end of the entries.";
            return {};
        }
        Ti83fEntry e;
        e.header = {pos + 2, l};
        e.type = l >= 3 ? file[pos + 4] : 0;
        e.backup = l == kBackupHeader && e.type == kTi83fBackupType;
        if (l != kFullHeader && l != kShortHeader && !e.backup) {
            error = where + ": header of " + Num(l) +
                    " bytes; a TI-83 Plus variable header has 13 or 11 (9 for a backup).";
            return {};
        }
        if (!e.backup) {
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(pos + 5), 8, e.name);
            if (l == kFullHeader) {
                e.version = file[pos + 13];
                e.flag = file[pos + 14];
            }
        }
        pos += 2 + l;
        const std::size_t blocks = e.backup ? kBackupParts : 1;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::string block = where + ", data block " + Num(b + 1);
            if (end - pos < 2) {
                error = block + ": missing, the entries end at offset " + Num(end) + ".";
                return {};
            }
            const std::size_t d = ReadLe16(file, pos);
            if (d > end - pos - 2) {
                error = block + ": " + Num(d) + " bytes run past the end of the entries (offset " +
                        Num(end) + ").";
                return {};
            }
            // The header gives each block's size again: the variable's size in the first two
            // bytes; a backup's three part sizes at header bytes 0, 3 and 5.
            static constexpr std::size_t kBackupSizeAt[kBackupParts] = {0, 3, 5};
            const std::size_t at = e.header.offset + (e.backup ? kBackupSizeAt[b] : 0);
            const std::size_t declared = ReadLe16(file, at);
            if (declared != d) {
                error = block + ": the variable header gives " + Num(declared) +
                        " data bytes, the block holds " + Num(d) + ": the file is damaged.";
                return {};
            }
            e.blocks.push_back({pos + 2, d});
            pos += 2 + d;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace

bool IsTi83fFile(std::span<const std::uint8_t> file) {
    return file.size() >= 8 && std::memcmp(file.data(), "**TI83F*", 8) == 0;
}

Result<Ti83fFile> ReadTi83fFile(std::span<const std::uint8_t> file,
                                const std::string& displayName) {
    Result<Ti83fFile> r;
    const std::size_t size = file.size();
    if (size < kTi8xHeaderSize + 2) {
        r.error = "'" + displayName + "': the file is " + Num(size) +
                  " bytes long, shorter than the 57 bytes of a TI-83 Plus header and checksum.";
        return r;
    }
    Ti83fFile f;
    f.product = file[kProductOffset];
    f.rawComment.assign(reinterpret_cast<const char*>(file.data()) + kTi8xCommentOffset,
                        kTi8xCommentSize);
    for (std::size_t i = kTi8xCommentOffset; i < kTi8xCommentOffset + kTi8xCommentSize; ++i) {
        if (file[i] == 0) break;
        f.comment.push_back(static_cast<char>(file[i]));
    }
    f.lengthField = ReadLe16(file, kTi8xLengthOffset);
    // Two readings: the entries end where the length field says (bytes after the checksum
    // left aside), or where the last two bytes begin. The one whose walk and checksum both
    // hold wins; failing that, the one whose walk holds, the last two bytes first.
    struct Reading {
        std::size_t end = 0;
        std::vector<Ti83fEntry> entries;
        std::string error;
        bool sumOk = false;
    };
    std::vector<Reading> readings;
    const std::size_t declaredEnd = kTi8xHeaderSize + f.lengthField;
    if (declaredEnd + 2 <= size) readings.push_back({declaredEnd, {}, {}, false});
    if (declaredEnd + 2 != size) readings.push_back({size - 2, {}, {}, false});
    for (Reading& g : readings) {
        g.entries = WalkEntries(file, g.end, g.error);
        g.sumOk = g.error.empty() &&
                  ReadLe16(file, g.end) ==
                      ChecksumOf(file.data() + kTi8xHeaderSize, g.end - kTi8xHeaderSize);
    }
    const Reading* pick = nullptr;
    for (const Reading& g : readings) {
        if (!pick && g.sumOk) pick = &g;
    }
    for (auto g = readings.rbegin(); g != readings.rend() && !pick; ++g) {
        if (g->error.empty()) pick = &*g;
    }
    if (!pick) {
        r.error = "'" + displayName + "': " + readings.front().error;
        return r;
    }
    f.checksumAt = pick->end;
    f.entries = pick->entries;
    f.trailingBytes = size - pick->end - 2;
    f.lengthFieldWrong = pick->end != declaredEnd;
    f.storedChecksum = ReadLe16(file, f.checksumAt);
    f.checksumOk = pick->sumOk;
    r.value = std::move(f);
    return r;
}

std::vector<std::uint8_t> Ti83fVarHeader(std::uint16_t dataLength, std::uint8_t type,
                                         std::span<const std::uint8_t> name, std::uint8_t version,
                                         std::uint8_t flag) {
    std::vector<std::uint8_t> h(kFullHeader, 0);
    PutLe16(h, 0, dataLength);
    h[2] = type;
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), h.begin() + 3);
    h[11] = version;
    h[12] = flag;
    return h;
}

Result<std::vector<std::uint8_t>> BuildTi83fFile(std::span<const Ti8xEntryData> entries,
                                                 std::uint8_t product, const std::string& comment) {
    Result<std::vector<std::uint8_t>> r;
    // The 55-byte header: signature, 1A 0A, the product byte, the comment padded with zero
    // bytes, and the data-section length, filled in below.
    std::vector<std::uint8_t> out(kTi8xHeaderSize, 0);
    static constexpr char kSignature[] = "**TI83F*";
    std::copy_n(kSignature, 8, out.begin());
    out[8] = 0x1A;
    out[9] = 0x0A;
    out[10] = product;
    const std::size_t c = comment.size() == kTi8xCommentSize
                              ? comment.size()
                              : std::min(comment.size(), kTi8xCommentSize - 1);
    std::copy_n(comment.begin(), c, out.begin() + 11);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Ti8xEntryData& e = entries[i];
        const std::string which = "variable " + Num(i + 1);
        const bool backup = e.header.size() == kBackupHeader && e.header[2] == kTi83fBackupType;
        if (e.header.size() != kFullHeader && e.header.size() != kShortHeader && !backup) {
            r.error = which + ": a variable header of " + Num(e.header.size()) +
                      " bytes; the TI-83 Plus family uses 13 (9 for a backup).";
            return r;
        }
        const std::size_t blocks = backup ? kBackupParts : 1;
        if (e.blocks.size() != blocks) {
            r.error =
                which + ": " + Num(e.blocks.size()) + " data blocks, not " + Num(blocks) + ".";
            return r;
        }
        const std::size_t l = backup ? kBackupHeader : kFullHeader;
        AppendLe16(out, static_cast<std::uint16_t>(l));
        out.insert(out.end(), e.header.begin(), e.header.end());
        out.insert(out.end(), l - e.header.size(), 0); // version and flag of an 11-byte header
        for (const auto& block : e.blocks) {
            if (block.size() > 0xFFFF) {
                r.error = which + ": a data block of " + Num(block.size()) +
                          " bytes does not fit a 16-bit length.";
                return r;
            }
            AppendLe16(out, static_cast<std::uint16_t>(block.size()));
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    const std::size_t dataLength = out.size() - kTi8xHeaderSize;
    if (dataLength > 0xFFFF) {
        r.error = "the data section of " + Num(dataLength) +
                  " bytes is larger than the 65535 bytes a TI-83 Plus file can count.";
        return r;
    }
    PutLe16(out, kTi8xLengthOffset, static_cast<std::uint16_t>(dataLength));
    AppendLe16(out, ChecksumOf(out.data() + kTi8xHeaderSize, dataLength));
    r.value = std::move(out);
    return r;
}

} // namespace quenbix::files
