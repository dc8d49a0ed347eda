// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/naming.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "files/charset.h"
#include "files/file_layout.h"
#include "files/ti83f_names.h"

namespace quenbix::files {

namespace {

using Table30 = std::array<const char*, 30>;
using Table38 = std::array<const char*, 38>;

constexpr Table30 kTi85Extensions = {"85N", "85C", "85V", "85V", "85L", "85L", "85M", "85M",
                                     "85K", "85K", "85E", "85R", "85S", "85D", "85D", "85D",
                                     "85D", "85I", "85P", "85R", "85_", "85R", "85R", "85R",
                                     "85R", "85R", "85R", "85R", "85_", "85B"};
constexpr Table30 kTi86Extensions = {"86N", "86C", "86V", "86V", "86L", "86L", "86M", "86M",
                                     "86K", "86K", "86E", "86R", "86S", "86D", "86D", "86D",
                                     "86D", "86I", "86P", "86R", "86_", "86R", "86R", "86R",
                                     "86R", "86R", "86R", "86R", "86_", "86B"};
constexpr Table38 kTi89Extensions = {
    "89E", "89E", "89E", "89E", "89L", "89L", "89M", "89M", "89K", "89K", "89D", "89T", "89S",
    "89G", "89F", "89I", "89I", "89I", "89P", "89F", "89M", "89T", "89T", "89T", "89T", "89T",
    "89T", "89T", "89T", "89B", "89B", "89B", "89B", "89Z", "89P", "89P", "89P", "89P"};
constexpr Table38 kTi92Extensions = {
    "92E", "92E", "92E", "92E", "92L", "92L", "92M", "92M", "92K", "92K", "92D", "92T", "92S",
    "92G", "92F", "92I", "92I", "92I", "92P", "92F", "92M", "92T", "92T", "92T", "92T", "92T",
    "92T", "92T", "92T", "92B", "92B", "92B", "92B", "92Z", "92P", "92P", "92P", "92P"};

constexpr std::uint8_t kBackupType = 29;

template <std::size_t N>
std::string Lookup(const std::array<const char*, N>& table, std::uint8_t type, const char* other) {
    return type < N ? table[type] : other;
}

// A byte of the record, or 0 where the record is shorter: nothing is read past its end.
std::uint8_t At(std::span<const std::uint8_t> record, std::size_t i) {
    return i < record.size() ? record[i] : 0;
}

// Up to `max` bytes from `from`, ending at the first zero byte and at the record's end.
std::string FieldString(std::span<const std::uint8_t> record, std::size_t from, std::size_t max) {
    std::string s;
    for (std::size_t i = from; i < record.size() && i < from + max && record[i] != 0; ++i) {
        s.push_back(static_cast<char>(record[i]));
    }
    return s;
}

std::string Format(const char* pattern, int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, number);
    return buf;
}

// TI-82 and TI-83: fixed patterns by type code. In the record (length word first) the type
// code is byte 4 and the 8-byte name field starts at byte 5.
ReceivedName NameTi82Or83(std::uint8_t calcType, std::span<const std::uint8_t> record) {
    const char digit = static_cast<char>('0' + calcType);
    const std::uint8_t type = record[4];
    const int number = At(record, 6);
    const std::string model = std::string("8") + digit;
    ReceivedName r;
    r.named = true;
    switch (type) {
    case 1:
        r.name = Format("L%d.", number) + model + "L";
        break;
    case 5:
    case 6:
        r.name = FieldString(record, 5, 8) + "." + model + "P";
        break;
    case 7:
        r.name = Format("PIC%d.", number) + model + "I";
        break;
    case 8:
        r.name = Format("GDB%d.", number) + model + "G";
        break;
    default:
        if (IsReceivedBackup(calcType, type)) {
            r.backup = true;
            r.name = "BACKUP." + model + "B";
        } else {
            r.name = "UNKNOWN." + model + "_";
        }
    }
    return r;
}

} // namespace

std::string ExtensionFor(std::uint8_t calcType, std::uint8_t type) {
    if (IsTi83PlusCode(calcType)) return Ti83fExtension(type, false);
    switch (calcType) {
    case 5:
        return Lookup(kTi85Extensions, type, "85_");
    case 6:
        return Lookup(kTi86Extensions, type, "86_");
    case 8:
        return Lookup(kTi89Extensions, type, "89_");
    case 9:
        return Lookup(kTi92Extensions, type, "92_");
    default:
        return {};
    }
}

bool IsReceivedBackup(std::uint8_t calcType, std::uint8_t type) {
    if (IsTi83PlusCode(calcType)) return type == 0x13;
    switch (calcType) {
    case 2:
        return type == 15;
    case 3:
        return type == 15 || type == 19;
    case 5:
    case 6:
    case 8:
    case 9:
        return type == kBackupType;
    default:
        return false;
    }
}

ReceivedName NameReceivedVariable(std::uint8_t calcType, std::span<const std::uint8_t> record) {
    if (IsTi83PlusCode(calcType)) return NameReceivedTi83f(record, false);
    ReceivedName r;
    switch (calcType) {
    case 2:
    case 3:
        // Without a type code there is no rule to apply: the user names the file.
        if (record.size() < 5) return r;
        return NameTi82Or83(calcType, record);
    case 5:
    case 6: {
        if (record.size() < 5) return r;
        const std::uint8_t type = record[4];
        r.named = true;
        if (type == kBackupType) {
            r.backup = true;
            r.name = "Backup." + ExtensionFor(calcType, type);
            return r;
        }
        // Name length m at byte 5, the name from byte 6; a length beyond the record is cut
        // to the bytes that are there.
        const std::size_t m = At(record, 5);
        for (std::size_t i = 6; i < record.size() && i < 6 + m; ++i) {
            r.name.push_back(static_cast<char>(record[i]));
        }
        r.name += '.';
        r.name += ExtensionFor(calcType, type);
        return r;
    }
    case 8:
    case 9: {
        if (record.size() < 9) return r;
        const std::uint8_t type = record[8];
        r.named = true;
        if (type == kBackupType) {
            r.backup = true;
            r.name = "Backup." + ExtensionFor(calcType, type);
            return r;
        }
        r.name = FieldString(record, 0, 8) + "." + ExtensionFor(calcType, type);
        return r;
    }
    default:
        return r;
    }
}

std::string VariableDisplayName(std::uint8_t calcType, std::uint8_t type, std::string_view name) {
    if (!IsTi83PlusCode(calcType)) return SafeFileName(name, calcType);
    const std::span<const std::uint8_t> field(reinterpret_cast<const std::uint8_t*>(name.data()),
                                              std::min<std::size_t>(name.size(), 8));
    return Ti83fDisplayName(type, field);
}

std::string GroupExtensionFor(std::uint8_t calcType) {
    if (IsTi83PlusCode(calcType)) return kTi83fGroupExtension;
    if (calcType < 8) return std::string(".8") + static_cast<char>('0' + calcType) + "G";
    if (calcType == 8) return ".89G";
    return ".92G";
}

std::string ApplyGroupExtension(const std::string& path, std::uint8_t calcType) {
    if (path.find('.') != std::string::npos) return path;
    return path + GroupExtensionFor(calcType);
}

namespace {

// A Voyage 200 file: "v2" and the TI-89 table's letter, lower case (a TI-92 Plus file keeps
// the TI-89 extensions, as it always did).
std::string Voyage200Extension(const std::string& ti89) {
    std::string ext = "v2";
    for (char c : ti89.substr(2))
        ext.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return ext;
}

bool Colour(Model model) {
    return SpecOf(model).family == Family::Ti83Plus && SpecOf(model).screen.colour;
}

} // namespace

std::string ExtensionForModel(Model model, std::uint8_t type) {
    const ModelSpec& spec = SpecOf(model);
    if (spec.family == Family::Ti83Plus) return Ti83fExtension(type, Colour(model));
    // The Voyage 200's "other" variables are .v2y, as its files and the format notes have
    // them; the TI-89 table's "89T" for that type stays as it was for the older models.
    if (model == Model::Voyage200 && type == 0x1C) return "v2y";
    const std::string ext = ExtensionFor(spec.calcType, type);
    return model == Model::Voyage200 && !ext.empty() ? Voyage200Extension(ext) : ext;
}

ReceivedName NameReceivedVariable(Model model, std::span<const std::uint8_t> record) {
    const ModelSpec& spec = SpecOf(model);
    if (spec.family == Family::Ti83Plus) return NameReceivedTi83f(record, Colour(model));
    ReceivedName r = NameReceivedVariable(spec.calcType, record);
    if (model == Model::Voyage200 && r.named && record.size() >= 9) {
        // Every TI-89 family name ends in '.' and the table's three characters.
        r.name = r.name.substr(0, r.name.size() - 3) + ExtensionForModel(model, record[8]);
    }
    return r;
}

std::string GroupExtensionForModel(Model model) {
    if (model == Model::Voyage200) return ".v2g";
    return GroupExtensionFor(SpecOf(model).calcType);
}

std::string ApplyGroupExtension(const std::string& path, Model model) {
    if (path.find('.') != std::string::npos) return path;
    return path + GroupExtensionForModel(model);
}

} // namespace quenbix::files
