// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's requests over direct USB, each a whole conversation on a Session: the buffer size
// and the mode are set again before each (a calculator forgets its buffer size after an
// exchange), then the probe, the listing, a variable fetched, sent or deleted, or the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dusb/session.h"
#include "dusb/usb_models.h"
#include "dusb/variable_packets.h"

namespace quenbix::dusb {

// Buffer size and normal mode: the start of every request.
bool Begin(Session& session);

struct UsbCalcInfo {
    std::string productName;
    std::uint16_t machineId = 0;
    std::optional<UsbModel> model;
    std::string osVersion; // "5.3.0"
    std::optional<std::uint64_t> freeRam, freeArchive;
    std::optional<bool> batteryGood;
};
bool Probe(Session& session, UsbCalcInfo& out);

// The calculator ID (parameter 0003) as the calculator answers it: the value, or none when it
// has the parameter not.
bool GetCalculatorId(Session& session, std::optional<std::vector<std::uint8_t>>& out);

struct UsbEntry {
    VarName name;
    std::uint8_t type = 0; // the link-port type byte
    std::uint32_t typeCode = 0;
    std::uint32_t size = 0;
    bool archived = false;
    std::uint8_t version = 0;
};
// The variables (and apps) the calculator lists.
bool List(Session& session, const UsbModelSpec& spec, std::vector<UsbEntry>& out);

// One variable's contents; entry gets the archived flag and version the calculator answers.
bool GetVariable(Session& session, const UsbModelSpec& spec, UsbEntry& entry,
                 std::vector<std::uint8_t>& data);

// Sends one variable to RAM, or to the archive.
bool SendVariable(Session& session, const UsbModelSpec& spec, const UsbEntry& entry,
                  const std::vector<std::uint8_t>& data, bool archive);

bool DeleteVariable(Session& session, const UsbModelSpec& spec, const UsbEntry& entry);

// The screen as the calculator sends it: 1 bit a pixel (a set bit dark, rows top first) or
// RGB 565 big-endian; sized from the bytes received.
struct UsbScreen {
    int width = 0, height = 0;
    bool colour = false;
    std::vector<std::uint8_t> bytes;
};
bool GetScreen(Session& session, const UsbModelSpec& spec, UsbScreen& out);

} // namespace quenbix::dusb
