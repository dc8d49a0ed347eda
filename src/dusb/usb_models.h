// SPDX-License-Identifier: GPL-3.0-or-later
// What each calculator with its own USB port shows over it (the product name and machine ID it
// answers, the buffer size it announces, the prefix of its type codes, its screen and memory),
// as the model table (link/models) holds it, in the shape the direct USB code reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/models.h"

namespace quenbix::dusb {

enum class UsbModel { Ti84Plus, Ti84PlusCSE, Ti84PlusCE, Ti89Titanium };

struct UsbModelSpec {
    UsbModel model;
    const char* name;         // for --cable virtual-usb:NAME: "ti84pce"
    const char* title;        // "TI-84 Plus CE"
    const char* productName;  // parameter 0002
    std::uint16_t machineId;  // parameter 0008
    std::uint16_t productId;  // 0: not known publicly
    std::uint32_t bufferSize; // what it announces in its buffer size allocation
    std::uint32_t typePrefix; // type code = prefix + the link-port type byte
    bool folders;             // names carry a folder (TI-89 Titanium)
    int screenWidth, screenHeight;
    bool colour; // 16 bits a pixel (RGB 565) instead of one bit
    int visibleWidth, visibleHeight;
    std::uint64_t ram, archive; // free memory of a fresh calculator
};

std::span<const UsbModelSpec> UsbModels();
const UsbModelSpec& UsbSpecOf(UsbModel model);
// "ti84pce", "TI-84 Plus CE", "ti84p" ...; none for another name.
std::optional<UsbModel> ParseUsbModel(std::string_view text);
// The model a product name and machine ID (parameters 0002 and 0008) stand for.
std::optional<UsbModel> UsbModelFor(std::string_view productName, std::uint16_t machineId);
// "ti84p, ti84pcse, ti84pce, ti89t"
std::string UsbModelNames();

// The model of the model table, and back (none for a model without its own USB port).
Model TableModel(UsbModel model);
std::optional<UsbModel> UsbModelOfTable(Model model);

// The bytes of the screen a model sends: 768, 3840, 153600.
std::size_t ScreenBytes(const UsbModelSpec& spec);

} // namespace quenbix::dusb
