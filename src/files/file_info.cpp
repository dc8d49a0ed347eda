// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_info.h"

#include <cstdio>
#include <cstring>

#include "files/calc_file.h"
#include "files/charset.h"
#include "files/file_layout.h"
#include "files/naming.h"
#include "files/ti83f_file.h"
#include "files/ti83f_names.h"
#include "link/packets.h"

namespace quenbix::files {

namespace {

constexpr std::uint8_t kBackupType = 29;

std::string ModelName(std::uint8_t model, std::span<const std::uint8_t> bytes) {
    switch (model) {
    case 2:
        return "TI-82";
    case 3:
        return "TI-83";
    case 5:
        return "TI-85";
    case 6:
        return "TI-86";
    case 8:
        return bytes.size() > 6 && bytes[6] == 'P' ? "TI-92 Plus" : "TI-89";
    case 9:
        return "TI-92";
    default:
        return "model " + std::to_string(model);
    }
}

std::string Extension(const ReceivedName& n) {
    const auto dot = n.name.rfind('.');
    return n.named && dot != std::string::npos ? n.name.substr(dot + 1) : std::string();
}

// A TI-8x variable's own name: the 8-byte field of the TI-82/83 layouts, or the TI-85/86
// name with its length byte; cut to the header that holds it.
std::string Ti8xName(std::uint8_t model, std::span<const std::uint8_t> header) {
    std::string name;
    if (model == 5 || model == 6) {
        const std::size_t m = header.size() > 3 ? header[3] : 0;
        for (std::size_t i = 4; i < header.size() && i < 4 + m; ++i)
            name.push_back(header[i]);
    } else {
        for (std::size_t i = 3; i < header.size() && i < 11 && header[i] != 0; ++i) {
            name.push_back(static_cast<char>(header[i]));
        }
    }
    return name;
}

void DescribeTi8x(std::span<const std::uint8_t> bytes, FileInfo& info) {
    const std::uint8_t model = *info.model;
    auto walk = WalkTi8xFile(bytes, model, 3, info.file);
    // A TI-86 backup can hold four parts; take that reading when three do not fit.
    if (model == 6 &&
        (!walk.ok() || (walk.value->entries.size() > 1 && walk.value->entries[0].backup))) {
        auto four = WalkTi8xFile(bytes, model, 4, info.file);
        if (four.ok() && four.value->entries.size() == 1) walk = std::move(four);
    }
    if (!walk.ok()) {
        info.error = walk.error;
        return;
    }
    const auto& entries = walk.value->entries;
    bool backup = false;
    for (const auto& e : entries) {
        const auto header = bytes.subspan(e.header.offset, e.header.length);
        // The naming reads the record as the receive side builds it: length word, header.
        std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(e.header.length),
                                            static_cast<std::uint8_t>(e.header.length >> 8)};
        record.insert(record.end(), header.begin(), header.end());
        VariableInfo v;
        v.name = SafeFileName(Ti8xName(model, header), model);
        v.type = e.type;
        v.extension = Extension(NameReceivedVariable(model, record));
        for (const auto& b : e.blocks)
            v.size += b.length;
        backup = backup || e.backup;
        info.variables.push_back(std::move(v));
    }
    info.kind = backup ? "backup" : entries.size() == 1 ? "single" : "group";
    const std::size_t end = bytes.size() - 2;
    info.checksumsOk =
        ReadLe16(bytes, end) == ChecksumOf(bytes.data() + kTi8xHeaderSize, end - kTi8xHeaderSize);
}

// The 83 Plus picture: 756 bytes and its length word. A colour model's picture is larger.
constexpr std::size_t kMonoPictureSize = 758;

// The newest model of the family that a variable asks for, from what its bytes show: the
// version byte, the exact-value and image types, the first bytes of a program (EF 69 is a
// C SE program, EF 7B a CE one). 0 any, 1 the 84 Plus C SE, 2 the 84 Plus CE.
int NeedsModel(const Ti83fEntry& e, std::span<const std::uint8_t> bytes) {
    const std::uint8_t v = e.version & 0x1F; // bit 5 marks a clock token
    int needs = 0;
    if (v == 0x0A || e.type == 0x1A) needs = 1;
    if ((v >= 0x0B && v != 0x1F) || (e.type >= 0x1B && e.type <= 0x21)) needs = 2;
    if ((e.type == 0x05 || e.type == 0x06) && e.blocks.size() == 1 && e.blocks[0].length >= 4) {
        const std::size_t at = e.blocks[0].offset + 2;
        if (bytes[at] == 0xEF && bytes[at + 1] == 0x69) needs = std::max(needs, 1);
        if (bytes[at] == 0xEF && bytes[at + 1] == 0x7B) needs = 2;
    }
    return needs;
}

void DescribeTi83f(std::span<const std::uint8_t> bytes, FileInfo& info) {
    auto read = ReadTi83fFile(bytes, info.file);
    if (!read.ok()) {
        info.error = read.error;
        return;
    }
    const Ti83fFile& f = *read.value;
    info.model = Ti83PlusCode();
    info.productByte = f.product;
    bool backup = false;
    int needs = 0;
    for (const Ti83fEntry& e : f.entries) {
        VariableInfo v;
        v.type = e.type;
        v.typeName = Ti83fTypeName(e.type);
        for (const auto& b : e.blocks)
            v.size += b.length;
        const bool colour = e.type == 0x07 && v.size > kMonoPictureSize;
        v.extension = Ti83fExtension(e.type, colour);
        if (e.backup) {
            v.name = "backup";
        } else {
            v.name = Ti83fDisplayName(e.type, e.name);
            if (e.header.length == 13) {
                v.version = e.version;
                v.flag = e.flag;
            }
            v.archived = e.archived();
        }
        backup = backup || e.backup;
        needs = std::max(needs, NeedsModel(e, bytes));
        info.variables.push_back(std::move(v));
    }
    info.modelName = needs == 2   ? "TI-84 Plus CE"
                     : needs == 1 ? "TI-84 Plus C SE"
                                  : "TI-83 Plus/TI-84 Plus";
    info.kind = backup ? "backup" : f.entries.size() == 1 ? "single" : "group";
    info.checksumsOk = f.checksumOk;
    if (f.trailingBytes) {
        info.warnings.push_back(std::to_string(f.trailingBytes) +
                                " bytes after the file checksum, outside the data section "
                                "its length field gives; they are ignored and never sent");
    }
    if (f.lengthFieldWrong) {
        info.warnings.push_back("the data-section length at offset 53 says " +
                                std::to_string(f.lengthField) + ", the entries hold " +
                                std::to_string(f.checksumAt - kTi8xHeaderSize));
    }
}

std::string FieldText(const std::uint8_t (&field)[8]) {
    std::size_t n = 0;
    while (n < 8 && field[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

void DescribeTi89(std::span<const std::uint8_t> bytes, FileInfo& info) {
    const std::uint8_t model = *info.model;
    auto walk = WalkTi89File(bytes, info.file);
    if (!walk.ok()) {
        info.error = walk.error;
        return;
    }
    std::string folder = FieldText(walk.value->defaultFolder);
    bool folders = false, backup = false, sums = true;
    for (const auto& e : walk.value->entries) {
        if (e.folder) {
            folders = true;
            folder = FieldText(e.name);
            continue;
        }
        std::uint8_t record[12] = {};
        std::memcpy(record, e.name, 8);
        record[8] = e.type;
        VariableInfo v;
        v.name = SafeFileName(FieldText(e.name), model);
        v.folder = SafeFileName(folder, model);
        v.type = e.type;
        v.extension = Extension(NameReceivedVariable(model, record));
        v.size = e.size;
        backup = backup || e.type == kBackupType;
        sums = sums && e.checksumOk;
        info.variables.push_back(std::move(v));
    }
    if (folders || info.variables.size() != 1) {
        info.kind = "group";
    } else {
        info.kind = backup ? "backup" : "single";
    }
    if (info.kind != "backup") info.checksumsOk = sums;
    // A backup's data block runs on past its first part's size; count all of it.
    if (info.kind == "backup" && bytes.size() >= kTi89SingleDataOffset + 8) {
        info.variables[0].size = bytes.size() - kTi89SingleDataOffset - 8;
    }
}

void AppendJsonString(std::string& out, std::string_view s) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
            ++i;
        } else if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
        } else {
            // Keep a well-formed UTF-8 sequence; any other byte becomes U+FFFD.
            char32_t ch = 0;
            const std::size_t n = Utf8SequenceAt(s, i, ch);
            if (n) {
                out.append(s.substr(i, n));
                i += n;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    out.push_back('"');
}

std::string Hex2(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

} // namespace

FileInfo DescribeFile(std::span<const std::uint8_t> bytes, const std::string& file) {
    FileInfo info;
    info.file = file;
    if (!HasCalcSignature(bytes)) {
        info.error = "'" + file + "': not a calculator file (it does not begin with \"**TI\").";
        return info;
    }
    const FileFamily family = FamilyOfFile(bytes);
    if (family == FileFamily::Ti83Plus) {
        DescribeTi83f(bytes, info);
        if (!info.error.empty()) info.variables.clear();
        return info;
    }
    const std::uint8_t none = 0xFF;
    const std::uint8_t model = ModelFromSignature(bytes, none);
    if (model == none) {
        info.error = "'" + file + "': its signature names no known model.";
        return info;
    }
    info.model = model;
    info.modelName = ModelName(model, bytes);
    if (model < 8) {
        DescribeTi8x(bytes, info);
    } else {
        DescribeTi89(bytes, info);
    }
    if (!info.error.empty()) info.variables.clear();
    return info;
}

std::vector<FileInfo> DescribeFiles(const std::vector<std::string>& paths) {
    std::vector<FileInfo> out;
    for (const auto& path : paths) {
        auto bytes = ReadWholeFile(path);
        if (!bytes.ok()) {
            FileInfo info;
            info.file = path;
            info.error = bytes.error;
            out.push_back(std::move(info));
            continue;
        }
        out.push_back(DescribeFile(*bytes.value, path));
    }
    return out;
}

std::string RenderInfoText(const std::vector<FileInfo>& files) {
    std::string out;
    for (const auto& f : files) {
        out += f.file + ": ";
        if (!f.error.empty()) {
            out += "damaged or unreadable: " + f.error + "\n";
            continue;
        }
        if (f.flash) {
            const FlashInfo& fl = *f.flash;
            out += "Flash " + fl.object + " for the " + fl.device + ": " + fl.name + ", version " +
                   fl.version + ", " + std::to_string(fl.size) + " bytes";
            if (fl.pages) {
                out += ", " + std::to_string(fl.pages) + (fl.pages == 1 ? " page" : " pages");
            }
            if (!fl.date.empty()) out += ", dated " + fl.date;
            out += "\n";
        } else {
            out += f.modelName;
            if (f.model) out += " (model " + std::to_string(*f.model) + ")";
            if (f.productByte) out += " (product byte " + Hex2(*f.productByte) + ")";
            out += ", " + f.kind + ", ";
            out += std::to_string(f.variables.size()) +
                   (f.variables.size() == 1 ? " variable, " : " variables, ");
            out += !f.checksumsOk   ? "checksum not checkable\n"
                   : *f.checksumsOk ? "checksums hold\n"
                                    : "CHECKSUM WRONG\n";
        }
        for (const auto& w : f.warnings)
            out += "  warning: " + w + "\n";
        for (const auto& v : f.variables) {
            out += "  " + (v.folder ? *v.folder + "\\" : std::string()) + v.name;
            out += "  type " + Hex2(v.type);
            if (!v.typeName.empty()) out += " (" + v.typeName + ")";
            if (!v.extension.empty()) out += "  ." + v.extension;
            out += "  " + std::to_string(v.size) + " bytes";
            if (v.version) out += "  version " + Hex2(*v.version);
            if (v.archived) out += "  archived";
            out += "\n";
        }
    }
    return out;
}

std::string RenderInfoJson(const std::vector<FileInfo>& files) {
    std::string out = "[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        out += i ? ",\n  {" : "\n  {";
        out += "\"file\": ";
        AppendJsonString(out, f.file);
        out += ", \"model\": " + (f.model ? std::to_string(*f.model) : std::string("null"));
        out += ", \"model_name\": ";
        AppendJsonString(out, f.modelName);
        out += ", \"kind\": ";
        if (f.kind.empty()) {
            out += "null";
        } else {
            AppendJsonString(out, f.kind);
        }
        out += ", \"checksums_ok\": ";
        out += !f.checksumsOk ? "null" : *f.checksumsOk ? "true" : "false";
        out += ", \"error\": ";
        if (f.error.empty()) {
            out += "null";
        } else {
            AppendJsonString(out, f.error);
        }
        out += ", \"warnings\": [";
        for (std::size_t k = 0; k < f.warnings.size(); ++k) {
            if (k) out += ", ";
            AppendJsonString(out, f.warnings[k]);
        }
        out += "]";
        if (f.productByte) out += ", \"product_byte\": " + std::to_string(*f.productByte);
        if (f.flash) {
            const FlashInfo& fl = *f.flash;
            out += ", \"flash\": {\"object\": ";
            AppendJsonString(out, fl.object);
            out += ", \"name\": ";
            AppendJsonString(out, fl.name);
            out += ", \"version\": ";
            AppendJsonString(out, fl.version);
            out += ", \"device\": ";
            AppendJsonString(out, fl.device);
            out += ", \"date\": ";
            AppendJsonString(out, fl.date);
            out += ", \"size\": " + std::to_string(fl.size) +
                   ", \"pages\": " + std::to_string(fl.pages) +
                   ", \"intel_hex\": " + (fl.intelHex ? "true" : "false") + "}";
        }
        out += ", \"variables\": [";
        for (std::size_t k = 0; k < f.variables.size(); ++k) {
            const auto& v = f.variables[k];
            out += k ? ", {" : "{";
            out += "\"name\": ";
            AppendJsonString(out, v.name);
            out += ", \"folder\": ";
            if (v.folder) {
                AppendJsonString(out, *v.folder);
            } else {
                out += "null";
            }
            out += ", \"type\": " + std::to_string(v.type) + ", \"extension\": ";
            AppendJsonString(out, v.extension);
            out += ", \"size\": " + std::to_string(v.size);
            if (v.version) out += ", \"version\": " + std::to_string(*v.version);
            if (v.flag) {
                out += ", \"flag\": " + std::to_string(*v.flag) +
                       ", \"archived\": " + (v.archived ? "true" : "false");
            }
            out += "}";
        }
        out += "]}";
    }
    out += files.empty() ? "]\n" : "\n]\n";
    return out;
}

bool AllFilesRead(const std::vector<FileInfo>& files) {
    for (const auto& f : files) {
        if (!f.error.empty()) return false;
    }
    return true;
}

} // namespace quenbix::files
