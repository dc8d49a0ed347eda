// SPDX-License-Identifier: GPL-3.0-or-later
// Offsets and sizes of the calculator file layouts, and the byte-order helpers that the
// readers and writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/models.h"

namespace quenbix::files {

// TI-8x: signature, 3 bytes, 42-byte comment, then the data-section length.
inline constexpr std::size_t kTi8xCommentOffset = 11;
inline constexpr std::size_t kTi8xCommentSize = 42;
inline constexpr std::size_t kTi8xLengthOffset = 53;
inline constexpr std::size_t kTi8xHeaderSize = 55;

// TI-89/92: signature, 0x01 0x00, default folder, 40-byte comment, entry count, table.
inline constexpr std::size_t kTi89FolderOffset = 10;
inline constexpr std::size_t kTi89CommentOffset = 18;
inline constexpr std::size_t kTi89CommentSize = 40;
inline constexpr std::size_t kTi89CountOffset = 58;
inline constexpr std::size_t kTi89TableOffset = 60;
inline constexpr std::size_t kTi89EntrySize = 16;
// File size (4 bytes) and the end-of-table mark (2 bytes) after the table.
inline constexpr std::size_t kTi89TrailerSize = 6;
inline constexpr std::uint8_t kTi89FolderType = 0x1F;
// A single-variable file: one entry, so its data block starts here.
inline constexpr std::size_t kTi89SingleDataOffset = 82;

// True for the model code of the TI-83 Plus family (0x23), whose files are "**TI83F*".
inline bool IsTi83PlusCode(std::uint8_t calcType) {
    const auto model = ModelForCalcType(calcType);
    return model && SpecOf(*model).family == Family::Ti83Plus;
}
// The family whose file layout a model code reads: the model table's for a code it has; a
// code no model has reads as a TI-8x file below 8 and a TI-89/92 file from 8 up, as the
// signature rule gives codes.
inline Family LayoutFamily(std::uint8_t calcType) {
    if (const auto model = ModelForCalcType(calcType)) return SpecOf(*model).family;
    return calcType < 8 ? Family::Ti8x : Family::Ti89;
}
inline std::uint8_t Ti83PlusCode() {
    return SpecOf(Model::Ti83Plus).calcType;
}

// Larger than any file a calculator can hold; guards reading a whole file into memory.
inline constexpr std::size_t kMaxCalcFileSize = 16u << 20;

inline std::uint16_t ReadLe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t ReadLe32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace quenbix::files
