// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/usb_models.h"

#include "link/models.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quenbix::dusb {
namespace {

// The models with their own USB port, and what the model table says of each.
constexpr std::pair<UsbModel, Model> kModelsOf[] = {
    {UsbModel::Ti84Plus, Model::Ti84Plus},
    {UsbModel::Ti84PlusCSE, Model::Ti84PlusCSE},
    {UsbModel::Ti84PlusCE, Model::Ti84PlusCE},
    {UsbModel::Ti89Titanium, Model::Ti89Titanium},
};

UsbModelSpec Made(UsbModel usb, Model model) {
    const ModelSpec& m = SpecOf(model);
    return {usb,
            m.name,
            m.title,
            m.usb.productName,
            m.usb.machineId,
            m.usb.productId,
            m.usb.bufferSize,
            m.usb.typePrefix,
            m.family == Family::Ti89,
            m.screen.width,
            m.screen.height,
            m.screen.colour,
            m.screen.visibleWidth,
            m.screen.visibleHeight,
            m.memory.ram,
            m.memory.archive};
}

const std::array<UsbModelSpec, 4>& Table() {
    static const std::array<UsbModelSpec, 4> table = {
        Made(kModelsOf[0].first, kModelsOf[0].second),
        Made(kModelsOf[1].first, kModelsOf[1].second),
        Made(kModelsOf[2].first, kModelsOf[2].second),
        Made(kModelsOf[3].first, kModelsOf[3].second)};
    return table;
}

std::string Squashed(std::string_view text) {
    std::string lower;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        lower += c == '+' ? 'p' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string out;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        out += lower[i];
        if (lower.compare(i, 4, "plus") == 0) i += 3;
    }
    return out;
}

} // namespace

std::span<const UsbModelSpec> UsbModels() {
    return Table();
}

const UsbModelSpec& UsbSpecOf(UsbModel model) {
    for (const UsbModelSpec& m : Table())
        if (m.model == model) return m;
    return Table()[0];
}

Model TableModel(UsbModel model) {
    for (const auto& [usb, m] : kModelsOf)
        if (usb == model) return m;
    return Model::Ti84Plus;
}

std::optional<UsbModel> UsbModelOfTable(Model model) {
    for (const auto& [usb, m] : kModelsOf)
        if (m == model) return usb;
    return std::nullopt;
}

std::optional<UsbModel> ParseUsbModel(std::string_view text) {
    const std::string s = Squashed(text);
    for (const UsbModelSpec& m : Table())
        if (s == m.name || s == Squashed(m.title)) return m.model;
    if (s == "ti84pse" || s == "ti84plussilveredition") return UsbModel::Ti84Plus;
    if (s == "ti89titanium") return UsbModel::Ti89Titanium;
    return std::nullopt;
}

std::optional<UsbModel> UsbModelFor(std::string_view productName, std::uint16_t machineId) {
    const std::string s = Squashed(productName);
    // The longest names first: "TI-84 Plus C Silver Edition" before "TI-84 Plus".
    if (s.find("ti84pce") != std::string::npos) return UsbModel::Ti84PlusCE;
    if (s.find("ti84pcsilver") != std::string::npos || s.find("ti84pcse") != std::string::npos)
        return UsbModel::Ti84PlusCSE;
    if (s.find("ti89") != std::string::npos || machineId == 0x0098) return UsbModel::Ti89Titanium;
    if (s.find("ti84") != std::string::npos || machineId == 0x0073) return UsbModel::Ti84Plus;
    return std::nullopt;
}

std::string UsbModelNames() {
    std::string out;
    for (const UsbModelSpec& m : Table())
        out += (out.empty() ? "" : ", ") + std::string(m.name);
    return out;
}

std::size_t ScreenBytes(const UsbModelSpec& spec) {
    const std::size_t pixels = static_cast<std::size_t>(spec.screenWidth) * spec.screenHeight;
    return spec.colour ? pixels * 2 : pixels / 8;
}

} // namespace quenbix::dusb
