// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/writers.h"

#include <algorithm>
#include <cstring>

#include "files/file_layout.h"
#include "files/ti83f_file.h"
#include "link/packets.h"

namespace quenbix::files {

namespace {

constexpr std::size_t kMaxLength16 = 0xFFFF;

void AppendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A fixed field: the bytes up to its size, padded with zero bytes.
void AppendPadded(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes,
                  std::size_t field) {
    const std::size_t n = std::min(bytes.size(), field);
    out.insert(out.end(), bytes.begin(), bytes.begin() + n);
    out.insert(out.end(), field - n, 0);
}

std::span<const std::uint8_t> TextBytes(const char* text) {
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// Signature, 0x01 0x00, default folder and the 40-byte comment: the first 58 bytes.
std::vector<std::uint8_t> Ti89Start(const std::string& signature,
                                    std::span<const std::uint8_t> folder, const char* comment) {
    std::vector<std::uint8_t> out;
    AppendText(out, signature);
    out.push_back(0x01);
    out.push_back(0x00);
    AppendPadded(out, folder, 8);
    // The comment always keeps at least one zero byte after it.
    AppendPadded(out, TextBytes(comment), kTi89CommentSize);
    return out;
}

} // namespace

std::string SignatureFor(std::uint8_t calcType, bool save92) {
    if (IsTi83PlusCode(calcType)) return "**TI83F*";
    if (calcType < 8) return std::string("**TI8") + static_cast<char>('0' + calcType) + "**";
    if (calcType == 8) return save92 ? "**TI92P*" : "**TI89**";
    return "**TI92**";
}

std::string SignatureForModel(Model model, bool ti89Save92) {
    if (model == Model::Voyage200) return "**TI92P*";
    return SignatureFor(SpecOf(model).calcType, ti89Save92);
}

namespace {

// The TI-8x file, or empty with `error` set when a header or block exceeds its 16-bit length
// word. A data section that the field at offset 53 cannot count sets `error` but keeps the
// bytes, with the low 16 bits in that field.
std::vector<std::uint8_t> Ti8xBytes(std::uint8_t calcType, std::span<const Ti8xEntryData> entries,
                                    std::string& error) {
    if (IsTi83PlusCode(calcType)) {
        auto built = BuildTi83fFile(entries);
        error = built.error;
        return built.ok() ? std::move(*built.value) : std::vector<std::uint8_t>{};
    }
    std::vector<std::uint8_t> out;
    AppendText(out, SignatureFor(calcType, false));
    out.push_back(0x1A);
    out.push_back(calcType == 5 || calcType == 6 ? 0x0C : 0x0A);
    out.push_back(0x00);
    AppendText(out, kTransferComment);
    out.push_back(0x00);
    out.insert(out.end(), kTi8xCommentSize - std::strlen(kTransferComment) - 1, ' ');
    out.insert(out.end(), 2, 0); // data-section length, filled in below
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Ti8xEntryData& e = entries[i];
        if (e.header.size() > kMaxLength16) {
            error = "variable " + std::to_string(i + 1) + ": its header of " +
                    std::to_string(e.header.size()) + " bytes does not fit a 16-bit length.";
            return {};
        }
        AppendLe16(out, static_cast<std::uint16_t>(e.header.size()));
        AppendBytes(out, e.header);
        for (const auto& block : e.blocks) {
            if (block.size() > kMaxLength16) {
                error = "variable " + std::to_string(i + 1) + ": a data block of " +
                        std::to_string(block.size()) + " bytes does not fit a 16-bit length.";
                return {};
            }
            AppendLe16(out, static_cast<std::uint16_t>(block.size()));
            AppendBytes(out, block);
        }
    }
    const std::size_t dataLength = out.size() - kTi8xHeaderSize;
    if (dataLength > kMaxLength16) {
        error = "the data section of " + std::to_string(dataLength) +
                " bytes is larger than the 65535 bytes a TI-8x file can count.";
    }
    PutLe16(out, kTi8xLengthOffset, static_cast<std::uint16_t>(dataLength));
    AppendLe16(out, ChecksumOf(out.data() + kTi8xHeaderSize, dataLength));
    return out;
}

} // namespace

Result<std::vector<std::uint8_t>> BuildTi8xFile(std::uint8_t calcType,
                                                std::span<const Ti8xEntryData> entries) {
    Result<std::vector<std::uint8_t>> r;
    auto bytes = Ti8xBytes(calcType, entries, r.error);
    if (r.error.empty()) r.value = std::move(bytes);
    return r;
}

std::vector<std::uint8_t> WriteTi8xFile(std::uint8_t calcType,
                                        std::span<const Ti8xEntryData> entries) {
    std::string error;
    return Ti8xBytes(calcType, entries, error);
}

namespace {

std::vector<std::uint8_t> Ti89VarFile(const std::string& signature,
                                      std::span<const std::uint8_t> folder,
                                      const Ti89Record& record,
                                      std::span<const std::vector<std::uint8_t>> partPacketData) {
    std::vector<std::uint8_t> out = Ti89Start(signature, folder, kTransferComment);
    AppendLe16(out, 1);
    out.insert(out.end(), 4, 0);
    PutLe32(out, kTi89TableOffset, static_cast<std::uint32_t>(kTi89SingleDataOffset));
    out.insert(out.end(), record.bytes, record.bytes + sizeof record.bytes);
    // File size: 84 plus every part's packet data, its four leading bytes counted each time.
    std::uint64_t fileSize = 84;
    for (const auto& part : partPacketData)
        fileSize += part.size();
    out.insert(out.end(), 4, 0);
    PutLe32(out, kTi89TableOffset + kTi89EntrySize, static_cast<std::uint32_t>(fileSize));
    out.push_back(0xA5);
    out.push_back(0x5A);
    out.insert(out.end(), 4, 0); // the data block's four leading bytes, written once
    std::uint16_t checksum = 0;
    for (const auto& part : partPacketData) {
        const std::size_t skip = std::min<std::size_t>(4, part.size());
        out.insert(out.end(), part.begin() + skip, part.end());
        checksum = ChecksumOf(part.data() + skip, part.size() - skip);
    }
    AppendLe16(out, checksum);
    return out;
}

std::vector<std::uint8_t> Ti89GroupFile(const std::string& signature,
                                        std::span<const Ti89GroupVar> vars) {
    static const std::uint8_t kMain[] = {'m', 'a', 'i', 'n'};
    auto folderOf = [](const Ti89GroupVar& v) {
        std::span<const std::uint8_t> f = v.folder;
        if (f.empty()) f = kMain;
        return f.first(std::min<std::size_t>(f.size(), 8));
    };

    struct Entry {
        std::size_t dataPos; // position among the data blocks
        std::span<const std::uint8_t> name;
        std::uint8_t type;
        std::uint8_t attribute;
        std::uint16_t count;
    };
    std::vector<Entry> table;
    std::size_t dataPos = 0;
    std::size_t folderEntry = 0;
    std::span<const std::uint8_t> lastFolder;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const auto folder = folderOf(vars[i]);
        if (i == 0 ||
            !std::equal(folder.begin(), folder.end(), lastFolder.begin(), lastFolder.end())) {
            folderEntry = table.size();
            table.push_back({dataPos, folder, kTi89FolderType, 0, 0});
            lastFolder = folder;
        }
        ++table[folderEntry].count;
        std::span<const std::uint8_t> name = vars[i].name;
        table.push_back({dataPos, name.first(std::min<std::size_t>(name.size(), 8)), vars[i].type,
                         vars[i].attribute, 0});
        dataPos += vars[i].packetData.size() + 2;
    }

    std::vector<std::uint8_t> out = Ti89Start(signature, {}, kGroupComment);
    const std::size_t dataStart =
        kTi89TableOffset + kTi89EntrySize * table.size() + kTi89TrailerSize;
    AppendLe16(out, static_cast<std::uint16_t>(table.size()));
    for (const Entry& e : table) {
        const std::size_t at = out.size();
        out.insert(out.end(), 4, 0);
        PutLe32(out, at, static_cast<std::uint32_t>(dataStart + e.dataPos));
        AppendPadded(out, e.name, 8);
        out.push_back(e.type);
        out.push_back(e.attribute);
        AppendLe16(out, e.count);
    }
    out.insert(out.end(), 4, 0);
    PutLe32(out, out.size() - 4, static_cast<std::uint32_t>(dataStart + dataPos));
    out.push_back(0xA5);
    out.push_back(0x5A);
    // Each block opens with four zero bytes whatever the packet held there (as a single
    // variable's block does), so that its checksum, of the size and the data, holds.
    for (const auto& v : vars) {
        const std::size_t lead = std::min<std::size_t>(4, v.packetData.size());
        out.insert(out.end(), lead, 0);
        out.insert(out.end(), v.packetData.begin() + static_cast<std::ptrdiff_t>(lead),
                   v.packetData.end());
        AppendLe16(out, ChecksumOf(v.packetData.data() + lead, v.packetData.size() - lead));
    }
    return out;
}

} // namespace

std::vector<std::uint8_t>
WriteTi89VarFile(std::uint8_t calcType, bool save92, std::span<const std::uint8_t> folder,
                 const Ti89Record& record,
                 std::span<const std::vector<std::uint8_t>> partPacketData) {
    return Ti89VarFile(SignatureFor(calcType, save92), folder, record, partPacketData);
}

std::vector<std::uint8_t>
WriteTi89VarFile(Model model, bool ti89Save92, std::span<const std::uint8_t> folder,
                 const Ti89Record& record,
                 std::span<const std::vector<std::uint8_t>> partPacketData) {
    return Ti89VarFile(SignatureForModel(model, ti89Save92), folder, record, partPacketData);
}

std::vector<std::uint8_t> WriteTi89GroupFile(std::uint8_t calcType, bool save92,
                                             std::span<const Ti89GroupVar> vars) {
    return Ti89GroupFile(SignatureFor(calcType, save92), vars);
}

std::vector<std::uint8_t> WriteTi89GroupFile(Model model, bool ti89Save92,
                                             std::span<const Ti89GroupVar> vars) {
    return Ti89GroupFile(SignatureForModel(model, ti89Save92), vars);
}

} // namespace quenbix::files
