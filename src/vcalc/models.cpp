// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "files/calc_file.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::vcalc {
bool Plays(Model model) {
    return SpecOf(model).linkPort;
}

OsLevel EmulatedOs(Model model) {
    switch (model) {
    case Model::Ti83Plus:
        return {1, 19, 3, false};
    case Model::Ti84Plus:
        return {2, 55, 7, true};
    case Model::Ti84PlusCSE:
        return {4, 0, 0x0A, true};
    case Model::Ti89Titanium:
    case Model::Voyage200:
        return {3, 10, 0, false};
    default:
        return {2, 9, 0, false};
    }
}

bool TakesVersion(Model model, std::uint8_t version) {
    const OsLevel os = EmulatedOs(model);
    if ((version & 0x20) != 0 && !os.clock) return false;
    return (version & ~0x20) <= os.level;
}

std::optional<Model> ParseModel(std::string_view text) {
    const auto model = quenbix::ParseModel(text);
    if (!model || !Plays(*model)) return std::nullopt;
    return model;
}

std::string ModelName(Model model) {
    return SpecOf(model).name;
}
std::uint8_t MachineId(Model model) {
    return SpecOf(model).calcId;
}
std::uint8_t CalcTypeOf(Model model) {
    return SpecOf(model).calcType;
}
int ScreenBytes(Model model) {
    return SpecOf(model).screen.bytes;
}
bool IsTi89Family(Model model) {
    return SpecOf(model).family == Family::Ti89;
}

std::string ModelNames() {
    std::string out;
    for (const ModelSpec& m : AllModels()) {
        if (!Plays(m.model)) continue;
        if (!out.empty()) out += ", ";
        out += m.name;
    }
    return out;
}

std::vector<std::uint8_t> BuildVarHeader(Model model, std::uint32_t size, std::uint8_t type,
                                         std::string_view name) {
    std::vector<std::uint8_t> h;
    auto put = [&h](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto putName = [&h, name](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            h.push_back(static_cast<std::uint8_t>(name[i]));
    };
    const auto n = static_cast<std::uint8_t>(name.size() > 255 ? 255 : name.size());
    switch (SpecOf(model).header) {
    case VarHeader::Name8:
    case VarHeader::Ti83Plus:
        put(size, 2);
        h.push_back(type);
        for (std::size_t i = 0; i < 8; ++i)
            h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
        if (SpecOf(model).header == VarHeader::Ti83Plus) {
            h.push_back(0); // version
            h.push_back(0); // flag: in RAM
        }
        break;
    case VarHeader::Ti85:
        put(size, 2);
        h.push_back(type);
        h.push_back(n);
        putName(n);
        break;
    case VarHeader::Ti86:
        put(size, 2);
        h.push_back(type);
        h.push_back(static_cast<std::uint8_t>(n > 8 ? 8 : n));
        for (std::size_t i = 0; i < 8; ++i)
            h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
        break;
    case VarHeader::Ti89:
        put(size, 4);
        h.push_back(type);
        h.push_back(n);
        putName(n);
        h.push_back(0);
        break;
    }
    return h;
}

// The name an application's own header gives (field 80 4n: n bytes), in its first 128 bytes.
std::string AppNameInHeader(const std::vector<std::uint8_t>& image) {
    const std::size_t end = std::min<std::size_t>(image.size(), 128);
    for (std::size_t i = 0; i + 1 < end; ++i) {
        if (image[i] != 0x80 || (image[i + 1] & 0xF0) != 0x40) continue;
        const std::size_t n = image[i + 1] & 0x0F;
        if (i + 2 + n > image.size()) break;
        std::string name(image.begin() + static_cast<std::ptrdiff_t>(i + 2),
                         image.begin() + static_cast<std::ptrdiff_t>(i + 2 + n));
        name.resize(std::min(name.size(), name.find('\0')));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        return name;
    }
    return {};
}

Variable FlashAppVariable(Model model, std::string name,
                          std::vector<std::vector<std::uint8_t>> parts) {
    Variable app;
    app.type = kTypeFlashApp;
    app.name = std::move(name);
    app.parts = std::move(parts);
    app.attribute = 3; // applications live in the archive
    std::uint32_t size = 0;
    for (const auto& part : app.parts)
        size += static_cast<std::uint32_t>(part.size());
    if (SpecOf(model).family == Family::Ti83Plus) {
        app.header = BuildVarHeader(model, size > 0xFFFF ? 0xFFFF : size, kTypeFlashApp, app.name);
        app.header[12] = 0x80;
    } else {
        app.header = BuildVarHeader(model, size, kTypeFlashApp, app.name);
    }
    return app;
}

Variable DecodeVariable(Model model, std::vector<std::uint8_t> header,
                        std::vector<std::vector<std::uint8_t>> parts) {
    Variable v;
    v.header = std::move(header);
    v.parts = std::move(parts);
    const std::vector<std::uint8_t>& h = v.header;
    auto text = [&h](std::size_t from, std::size_t count) {
        std::string s;
        for (std::size_t i = from; i < h.size() && i < from + count; ++i)
            s.push_back(static_cast<char>(h[i]));
        return s;
    };
    if (IsTi89Family(model)) {
        if (h.size() > 4) v.type = h[4];
        const std::string full = h.size() > 5 ? text(6, h[5]) : std::string();
        const std::size_t slash = full.find('\\');
        v.folder = slash == std::string::npos ? "main" : full.substr(0, slash);
        v.name = slash == std::string::npos ? full : full.substr(slash + 1);
        v.backup = v.type == 0x1D;
        return v;
    }
    if (h.size() > 2) v.type = h[2];
    // TI-83 Plus family: the flag byte's bit 7 says archived, shown as the TI-89's attribute 3.
    if (SpecOf(model).header == VarHeader::Ti83Plus && h.size() >= 13 && (h[12] & 0x80) != 0)
        v.attribute = 3;
    const VarHeader layout = SpecOf(model).header;
    if (layout == VarHeader::Name8 || layout == VarHeader::Ti83Plus) {
        v.name = text(3, 8);
        v.name = v.name.substr(0, v.name.find('\0'));
    } else if (h.size() > 3) {
        v.name = text(4, h[3]);
    }
    v.backup = files::IsTi8xBackupType(CalcTypeOf(model), v.type);
    return v;
}

} // namespace quenbix::vcalc
