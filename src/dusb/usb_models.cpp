// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/usb_models.h"

#include <algorithm>
#include <cctype>

namespace quenbix::dusb {
namespace {

// Buffer sizes: 250 (TI-84 Plus family) and 1023 (TI-89 Titanium) from the notes; the colour
// models' are not public and take the TI-84 Plus family's. Type prefix 0xF0070000 for the
// TI-84 Plus family and 0xF00C0000 for the Titanium from the notes; the colour models' is not
// public and takes the family's. The colour screen layout is our own (RGB 565, big-endian).
constexpr UsbModelSpec kModels[] = {
    {UsbModel::Ti84Plus, "ti84p", "TI-84 Plus", "TI-84 Plus Silver Edition", 0x0073, 0xE008, 250,
     0xF0070000, false, 96, 64, false, 96, 64, 24000, 1500000},
    {UsbModel::Ti84PlusCSE, "ti84pcse", "TI-84 Plus C Silver Edition",
     "TI-84 Plus C Silver Edition", 0x0073, 0, 250, 0xF0070000, false, 320, 240, true, 320, 240,
     21000, 3500000},
    {UsbModel::Ti84PlusCE, "ti84pce", "TI-84 Plus CE", "TI-84 Plus CE", 0x0073, 0, 250, 0xF0070000,
     false, 320, 240, true, 320, 240, 154000, 3000000},
    {UsbModel::Ti89Titanium, "ti89t", "TI-89 Titanium", "TI-89 Titanium", 0x0098, 0xE004, 1023,
     0xF00C0000, true, 240, 128, false, 160, 100, 188000, 2700000},
};

// Lower case, without '-' and ' ', "plus" and '+' as 'p': "TI-84 Plus CE" is "ti84pce".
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
    return kModels;
}

const UsbModelSpec& UsbSpecOf(UsbModel model) {
    for (const UsbModelSpec& m : kModels)
        if (m.model == model) return m;
    return kModels[0];
}

std::optional<UsbModel> ParseUsbModel(std::string_view text) {
    const std::string s = Squashed(text);
    for (const UsbModelSpec& m : kModels)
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
    for (const UsbModelSpec& m : kModels)
        out += (out.empty() ? "" : ", ") + std::string(m.name);
    return out;
}

std::size_t ScreenBytes(const UsbModelSpec& spec) {
    const std::size_t pixels = static_cast<std::size_t>(spec.screenWidth) * spec.screenHeight;
    return spec.colour ? pixels * 2 : pixels / 8;
}

} // namespace quenbix::dusb
