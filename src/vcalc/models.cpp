// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>

#include "files/calc_file.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::vcalc {
namespace {

struct ModelInfo {
    Model model;
    const char* name;
    std::uint8_t machineId;
    std::uint8_t calcType;
    int screenBytes;
};

constexpr std::array<ModelInfo, 7> kModels = {{
    {Model::Ti82, "ti82", 0x82, 2, 768},
    {Model::Ti83, "ti83", 0x83, 3, 768},
    {Model::Ti85, "ti85", 0x85, 5, 1024},
    {Model::Ti86, "ti86", 0x86, 6, 1024},
    {Model::Ti89, "ti89", 0x98, 8, 3840},
    {Model::Ti92, "ti92", 0x89, 9, 3840},
    {Model::Ti92Plus, "ti92p", 0x88, 8, 3840},
}};

const ModelInfo& Info(Model model) {
    for (const ModelInfo& m : kModels) {
        if (m.model == model) return m;
    }
    return kModels[0];
}

std::uint8_t Lower(char c) {
    return static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

} // namespace

// Also takes "TI-85" and "ti92+": case, hyphens and a '+' for the 'p' do not matter.
std::optional<Model> ParseModel(std::string_view text) {
    std::string key;
    for (char c : text) {
        if (c == '-') continue;
        key.push_back(c == '+' ? 'p' : static_cast<char>(Lower(c)));
    }
    for (const ModelInfo& m : kModels) {
        if (key == m.name) return m.model;
    }
    return std::nullopt;
}

std::string ModelName(Model model) {
    return Info(model).name;
}
std::uint8_t MachineId(Model model) {
    return Info(model).machineId;
}
std::uint8_t CalcTypeOf(Model model) {
    return Info(model).calcType;
}
int ScreenBytes(Model model) {
    return Info(model).screenBytes;
}
bool IsTi89Family(Model model) {
    return Info(model).calcType >= 8;
}

std::string ModelNames() {
    std::string out;
    for (const ModelInfo& m : kModels) {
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
    switch (model) {
    case Model::Ti82:
    case Model::Ti83:
        put(size, 2);
        h.push_back(type);
        for (std::size_t i = 0; i < 8; ++i)
            h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
        break;
    case Model::Ti85:
        put(size, 2);
        h.push_back(type);
        h.push_back(n);
        putName(n);
        break;
    case Model::Ti86:
        put(size, 2);
        h.push_back(type);
        h.push_back(static_cast<std::uint8_t>(n > 8 ? 8 : n));
        for (std::size_t i = 0; i < 8; ++i)
            h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
        break;
    case Model::Ti89:
    case Model::Ti92:
    case Model::Ti92Plus:
        put(size, 4);
        h.push_back(type);
        h.push_back(n);
        putName(n);
        h.push_back(0);
        break;
    }
    return h;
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
    if (model == Model::Ti82 || model == Model::Ti83) {
        v.name = text(3, 8);
        v.name = v.name.substr(0, v.name.find('\0'));
    } else if (h.size() > 3) {
        v.name = text(4, h[3]);
    }
    v.backup = files::IsTi8xBackupType(CalcTypeOf(model), v.type);
    return v;
}

} // namespace quenbix::vcalc
