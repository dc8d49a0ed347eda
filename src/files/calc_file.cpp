// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/calc_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>

#include "files/file_layout.h"
#include "files/naming.h"
#include "files/ti83f_file.h"
#include "link/link_state.h"
#include "link/packets.h"

namespace quenbix::files {

namespace {

template <class T> Result<T> Refuse(const std::string& displayName, const std::string& what) {
    Result<T> r;
    r.error = "'" + displayName + "': " + what;
    return r;
}

std::string Num(std::size_t v) {
    return std::to_string(v);
}

} // namespace

bool HasCalcSignature(std::span<const std::uint8_t> file) {
    return file.size() >= 4 && std::memcmp(file.data(), "**TI", 4) == 0;
}

std::uint8_t ModelFromSignature(std::span<const std::uint8_t> file, std::uint8_t previous) {
    const FileFamily family = FamilyOfFile(file);
    if (family == FileFamily::Ti83Plus) return Ti83PlusCode();
    if (family == FileFamily::Flash) return previous;
    if (file.size() > 6 && file[6] == 'P') return 8;
    if (file.size() > 4 && file[4] == '9') return 9;
    if (file.size() > 5 && file[4] == '8') {
        auto model = static_cast<std::uint8_t>(file[5] - '0');
        return model == 9 ? 8 : model;
    }
    return previous;
}

FileFamily FamilyOfFile(std::span<const std::uint8_t> file) {
    if (file.size() < 8 || !HasCalcSignature(file)) return FileFamily::Unknown;
    const std::string_view tail(reinterpret_cast<const char*>(file.data()) + 4, 4);
    if (tail == "83F*") return FileFamily::Ti83Plus;
    if (tail == "FL**") return FileFamily::Flash;
    if (tail == "89**" || tail == "92P*" || tail == "92**") return FileFamily::Ti89;
    if (tail == "82**" || tail == "83**" || tail == "85**" || tail == "86**")
        return FileFamily::Ti8x;
    return FileFamily::Unknown;
}

bool IsTi8xBackupType(std::uint8_t calcType, std::uint8_t type) {
    // A named model's backups are read as they are received and written (type 19 on the
    // TI-83 too), or a file this program saved could not be sent back: a TI-85/86 type 15 is
    // a graph database in one block, whose walk as a backup would take the next entries
    // for its parts.
    // A TI-82/83 type 29 is no type of theirs; the older rule sent it as a backup, and files
    // made by other tools may rely on that, so it still is one.
    if (IsTi83PlusCode(calcType)) return type == kTi83fBackupType;
    switch (calcType) {
    case 2:
    case 3:
        return IsReceivedBackup(calcType, type) || type == 29;
    case 5:
    case 6:
        return IsReceivedBackup(calcType, type);
    default:
        return type == 15 || type == 29;
    }
}

Result<Ti8xWalk> WalkTi8xFile(std::span<const std::uint8_t> file, std::uint8_t calcType,
                              int backupParts, const std::string& displayName) {
    if (IsTi83fFile(file)) {
        auto read = ReadTi83fFile(file, displayName);
        Result<Ti8xWalk> r;
        if (!read.ok()) {
            r.error = read.error;
            return r;
        }
        Ti8xWalk walk;
        for (const Ti83fEntry& e : read.value->entries)
            walk.entries.push_back({e.header, e.type, e.backup, e.blocks});
        r.value = std::move(walk);
        return r;
    }
    const std::size_t size = file.size();
    if (size < kTi8xHeaderSize + 2) {
        return Refuse<Ti8xWalk>(
            displayName, "the file is " + Num(size) + " bytes long, shorter than the " +
                             Num(kTi8xHeaderSize + 2) + " bytes of a TI-8x header and checksum.");
    }
    // The entries end where the file checksum begins.
    const std::size_t end = size - 2;
    const int parts = std::max(1, backupParts);
    Ti8xWalk walk;
    std::size_t pos = kTi8xHeaderSize;
    while (pos < end) {
        const std::string where =
            "entry " + Num(walk.entries.size() + 1) + " (offset " + Num(pos) + ")";
        if (end - pos < 2) {
            return Refuse<Ti8xWalk>(displayName, where + ": its header length runs past the end "
                                                         "of the entries.");
        }
        const std::size_t l = ReadLe16(file, pos);
        if (l + 4 > kTransferBufSize) {
            return Refuse<Ti8xWalk>(
                displayName, where + ": header of " + Num(l) + " bytes is too large for the " +
                                 Num(kTransferBufSize) + "-byte transfer buffer.");
        }
        if (l > end - pos - 2) {
            return Refuse<Ti8xWalk>(displayName,
                                    where + ": header of " + Num(l) +
                                        " bytes runs past the end of the entries (offset " +
                                        Num(end) + ").");
        }
        if (l < 3) {
            return Refuse<Ti8xWalk>(displayName,
                                    where + ": header of " + Num(l) + " bytes holds no type code.");
        }
        Ti8xEntry entry;
        entry.header = {pos + 2, l};
        entry.type = file[pos + 4];
        entry.backup = IsTi8xBackupType(calcType, entry.type);
        pos += 2 + l;
        const int blocks = entry.backup ? parts : 1;
        for (int b = 0; b < blocks; ++b) {
            const std::string block =
                where + ", data block " + Num(b + 1) + " (offset " + Num(pos) + ")";
            if (end - pos < 2) {
                return Refuse<Ti8xWalk>(
                    displayName, block + ": missing, the entries end at offset " + Num(end) + ".");
            }
            const std::size_t d = ReadLe16(file, pos);
            if (d + 4 > kTransferBufSize) {
                return Refuse<Ti8xWalk>(displayName,
                                        block + ": " + Num(d) + " bytes are too many for the " +
                                            Num(kTransferBufSize) + "-byte transfer buffer.");
            }
            if (d > end - pos - 2) {
                return Refuse<Ti8xWalk>(displayName,
                                        block + ": " + Num(d) +
                                            " bytes run past the end of the entries (offset " +
                                            Num(end) + ").");
            }
            entry.blocks.push_back({pos + 2, d});
            pos += 2 + d;
        }
        walk.entries.push_back(std::move(entry));
    }
    Result<Ti8xWalk> r;
    r.value = std::move(walk);
    return r;
}

namespace {
// Where a TI-8x variable header gives the size of data block b: a variable's in its first two
// bytes, a TI-82/83 backup's three parts at bytes 0, 3 and 5. None for the TI-85/86 backup,
// whose header layout the notes leave open.
std::optional<std::size_t> DeclaredSizeAt(std::uint8_t calcType, bool backup, std::size_t b) {
    if (!backup) return b == 0 ? std::optional<std::size_t>(0) : std::nullopt;
    constexpr std::size_t kBackupSizeAt[] = {0, 3, 5};
    if ((calcType == 2 || calcType == 3) && b < 3) return kBackupSizeAt[b];
    return std::nullopt;
}
} // namespace

std::string Ti8xSizeProblem(std::span<const std::uint8_t> file, std::uint8_t calcType,
                            const Ti8xWalk& walk) {
    for (std::size_t i = 0; i < walk.entries.size(); ++i) {
        const Ti8xEntry& e = walk.entries[i];
        for (std::size_t b = 0; b < e.blocks.size(); ++b) {
            const auto at = DeclaredSizeAt(calcType, e.backup, b);
            if (!at) continue;
            const std::string where =
                "entry " + Num(i + 1) + ", data block " + Num(b + 1) + ": the variable header ";
            if (*at + 2 > e.header.length)
                return where + "of " + Num(e.header.length) + " bytes holds no size for it";
            const std::size_t declared = ReadLe16(file, e.header.offset + *at);
            if (declared != e.blocks[b].length)
                return where + "gives " + Num(declared) + " data bytes, the block holds " +
                       Num(e.blocks[b].length);
        }
    }
    return {};
}

Result<Ti89Walk> WalkTi89File(std::span<const std::uint8_t> file, const std::string& displayName) {
    const std::size_t size = file.size();
    if (size < kTi89TableOffset) {
        return Refuse<Ti89Walk>(displayName,
                                "the file is " + Num(size) + " bytes long, shorter than the " +
                                    Num(kTi89TableOffset) + " bytes of a TI-89/92 header.");
    }
    const std::size_t n = ReadLe16(file, kTi89CountOffset);
    if (n * kTi89EntrySize > size - kTi89TableOffset) {
        return Refuse<Ti89Walk>(displayName, "its table of " + Num(n) +
                                                 " entries runs past the end of the file (" +
                                                 Num(size) + " bytes).");
    }
    Ti89Walk walk;
    std::copy_n(file.begin() + kTi89FolderOffset, 8, walk.defaultFolder);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = kTi89TableOffset + i * kTi89EntrySize;
        Ti89Entry e;
        e.dataOffset = ReadLe32(file, at);
        std::copy_n(file.begin() + at + 4, 8, e.name);
        e.nameLength = std::find(e.name, e.name + 8, 0) - e.name;
        e.type = file[at + 12];
        e.attribute = file[at + 13];
        e.folder = e.type == kTi89FolderType;
        if (!e.folder) {
            const std::string where =
                "variable entry " + Num(i + 1) + ": its data block at " + Num(e.dataOffset);
            const std::size_t off = e.dataOffset;
            if (off > size || size - off < 6) {
                return Refuse<Ti89Walk>(displayName, where + " lies past the end of the file (" +
                                                         Num(size) + " bytes).");
            }
            e.size = static_cast<std::uint16_t>(file[off + 4] << 8 | file[off + 5]);
            if (e.size + 6u > 0xFFFFu) {
                return Refuse<Ti89Walk>(
                    displayName, where + " holds " + Num(e.size) +
                                     " bytes, too many for one data packet (at most 65,529).");
            }
            if (e.size + 2u > size - off - 6) {
                return Refuse<Ti89Walk>(displayName, where + " of " + Num(e.size) +
                                                         " bytes runs past the end of the file (" +
                                                         Num(size) + " bytes).");
            }
            e.data = {off + 6, e.size};
            e.storedChecksum = ReadLe16(file, off + 6 + e.size);
            e.checksumOk = e.storedChecksum == ChecksumOf(file.data() + off + 4, e.size + 2u);
        }
        walk.entries.push_back(e);
    }
    Result<Ti89Walk> r;
    r.value = std::move(walk);
    return r;
}

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
    Result<std::vector<std::uint8_t>> r;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        r.error = "Unable to open '" + path + "': " + std::strerror(errno) + ".";
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = "Unable to open '" + path + "': not a regular file.";
        return r;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxCalcFileSize) {
        r.error = "Unable to open '" + path + "': it is " + std::to_string(st.st_size) +
                  " bytes long, too large for a calculator file.";
        return r;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        r.error = "Unable to open '" + path + "': " + std::strerror(errno) + ".";
        return r;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + got > kMaxCalcFileSize) {
            std::fclose(f);
            r.error = "Unable to open '" + path + "': it is too large for a calculator file.";
            return r;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        r.error = "Unable to read '" + path + "'.";
        return r;
    }
    r.value = std::move(bytes);
    return r;
}

} // namespace quenbix::files
