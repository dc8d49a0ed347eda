// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_info.h"

#include <cstdio>
#include <cstring>

#include "files/calc_file.h"
#include "files/charset.h"
#include "files/file_layout.h"
#include "files/flash_file.h"
#include "files/json_text.h"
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
    if (const std::string problem = Ti8xSizeProblem(bytes, model, *walk.value); !problem.empty()) {
        info.error = "'" + info.file + "': " + problem + ": the file is damaged.";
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
        // A backup's header holds part sizes where a variable's holds its name.
        v.name = e.backup ? "backup" : SafeFileName(Ti8xName(model, header), model);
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

std::string Hex2(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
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
    info.model = Ti83PlusCode();
    info.modelName = "TI-83 Plus/TI-84 Plus";
    auto read = ReadTi83fFile(bytes, info.file);
    if (!read.ok()) {
        info.error = read.error;
        return;
    }
    const Ti83fFile& f = *read.value;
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

std::string HexPair(std::uint8_t a, std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X.%02X", a, b);
    return buf;
}

int Bcd(std::uint8_t b) {
    return (b >> 4) < 10 && (b & 0x0F) < 10 ? (b >> 4) * 10 + (b & 0x0F) : -1;
}

// The header's date: day and month in either order (the vendor's guide says day first, real
// files have month first too), the year in BCD. A date only where one reading is valid or both
// agree; otherwise the four bytes raw. Empty when all four are zero.
std::string FlashDate(const std::uint8_t (&d)[4]) {
    if (!d[0] && !d[1] && !d[2] && !d[3]) return {};
    const int a = Bcd(d[0]), b = Bcd(d[1]), hi = Bcd(d[2]), lo = Bcd(d[3]);
    auto valid = [](int day, int month) {
        return day >= 1 && day <= 31 && month >= 1 && month <= 12;
    };
    char buf[64];
    if (hi >= 0 && lo >= 0 && a >= 0 && b >= 0) {
        const int year = hi * 100 + lo;
        const bool dayFirst = valid(a, b), monthFirst = valid(b, a);
        if (dayFirst && (!monthFirst || a == b)) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, b, a);
            return buf;
        }
        if (monthFirst && !dayFirst) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, a, b);
            return buf;
        }
    }
    std::snprintf(buf, sizeof buf, "%02X %02X %02X%02X", d[0], d[1], d[2], d[3]);
    return buf;
}

std::string FlashObjectName(std::uint8_t dataType) {
    switch (dataType) {
    case kFlashOs:
        return "operating system";
    case kFlashApp:
        return "application";
    case kFlashCertificate:
        return "certificate";
    case kFlashLicence:
        return "licence";
    default:
        return "object of type " + Hex2(dataType);
    }
}

bool IsCeFlash(const FlashPart& p) {
    return p.device == kFlashDevice83Plus && !p.intelHex() && p.hardware[1] == 0x13;
}

std::string FlashDeviceName(const FlashPart& p) {
    const bool hw8 = p.hardware[0] == 8 || p.hardware[1] == 8;
    const bool hw9 = p.hardware[0] == 9 || p.hardware[1] == 9;
    switch (p.device) {
    case kFlashDevice83Plus:
        return IsCeFlash(p) ? "TI-84 Plus CE" : "TI-83 Plus/TI-84 Plus family";
    case kFlashDevice73:
        return "TI-73";
    case kFlashDevice89:
        return hw9 ? "TI-89 Titanium" : "TI-89/TI-89 Titanium";
    case kFlashDevice92Plus:
        return hw8 ? "Voyage 200" : "TI-92 Plus/Voyage 200";
    default:
        return "device " + Hex2(p.device);
    }
}

void DescribeFlash(std::span<const std::uint8_t> bytes, FileInfo& info) {
    auto read = ReadFlashFile(bytes, info.file);
    if (!read.ok()) {
        info.error = read.error;
        return;
    }
    const FlashFile& f = *read.value;
    const FlashPart& p = f.objectPart();
    FlashInfo fl;
    fl.object = FlashObjectName(p.dataType);
    fl.name = SafeFileName(p.nameText(), 3);
    fl.version = HexPair(p.revisionMajor, p.revisionMinor);
    fl.device = FlashDeviceName(p);
    fl.date = FlashDate(p.date);
    fl.intelHex = p.intelHex();
    const auto image = DecodeFlashPart(bytes, p, info.file);
    if (!image.ok()) {
        info.error = image.error;
        return;
    }
    fl.size = image.value->size();
    if (fl.intelHex) {
        fl.pages = image.value->pages();
        info.checksumsOk = true; // every record's checksum held
    }
    info.modelName = fl.device;
    info.kind = IsFlashOs(f) ? "operating system" : fl.object;
    info.warnings = f.warnings;
    if (IsFlashOs(f)) {
        info.warnings.push_back("an operating system: send refuses it");
        if (fl.intelHex && image.value->sections != 3) {
            info.warnings.push_back("its Intel HEX has " + std::to_string(image.value->sections) +
                                    " sections, not the 3 of an operating system");
        }
    }
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
        if (i != f.object) {
            info.warnings.push_back("also holds a " + FlashObjectName(f.parts[i].dataType) +
                                    " part named " + SafeFileName(f.parts[i].nameText(), 3));
        }
    }
    info.flash = std::move(fl);
}

std::string FieldText(const std::uint8_t (&field)[8]) {
    std::size_t n = 0;
    while (n < 8 && field[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// A "**TI92P*" file named .v2?: the Voyage 200's, which no byte of the file tells apart
// from a TI-92 Plus file.
bool NamedForVoyage200(const std::string& file) {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || file.size() - dot != 4) return false;
    const char a = file[dot + 1], b = file[dot + 2];
    return (a == 'v' || a == 'V') && b == '2';
}

void DescribeTi89(std::span<const std::uint8_t> bytes, FileInfo& info) {
    const std::uint8_t model = *info.model;
    const bool v200 = bytes.size() > 6 && bytes[6] == 'P' && NamedForVoyage200(info.file);
    if (v200) info.modelName = "Voyage 200";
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
        v.extension = v200 ? ExtensionForModel(Model::Voyage200, e.type)
                           : Extension(NameReceivedVariable(model, record));
        v.size = e.size;
        v.attribute = e.attribute;
        v.archived = e.attribute == 3;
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
    // The file-size field is not read for sending; a file longer than it says has bytes that
    // no entry reaches.
    const std::size_t sizeAt = kTi89TableOffset + kTi89EntrySize * walk.value->entries.size();
    if (info.kind != "backup" && bytes.size() >= sizeAt + 4) {
        const std::size_t field = ReadLe32(bytes, sizeAt);
        if (field < bytes.size()) {
            info.warnings.push_back(std::to_string(bytes.size() - field) +
                                    " bytes after the length its file-size field gives (" +
                                    std::to_string(field) + "); they are never sent");
        } else if (field > bytes.size()) {
            info.warnings.push_back("its file-size field gives " + std::to_string(field) +
                                    " bytes, the file has " + std::to_string(bytes.size()));
        }
    }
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
    if (family == FileFamily::Flash) {
        DescribeFlash(bytes, info);
        if (!info.error.empty()) info.flash.reset();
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
    if (LayoutFamily(model) == Family::Ti8x) {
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
            if (v.attribute == 1) out += "  locked";
            if (v.attribute != 0 && v.attribute != 1 && v.attribute != 3)
                out += "  attribute " + Hex2(v.attribute);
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
            if (v.attribute != 0) out += ", \"attribute\": " + std::to_string(v.attribute);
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
