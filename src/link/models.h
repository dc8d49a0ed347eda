// SPDX-License-Identifier: GPL-3.0-or-later
// What a model is: one table that every layer reads (link, transfer, files, virtual
// calculator, command line, desktop). Nothing else decides a model's family, its machine IDs,
// its variable headers or its screen; code asks this table instead of comparing IDs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenbix {

enum class Model : std::uint8_t {
    Ti82,
    Ti83,
    Ti85,
    Ti86,
    Ti89,
    Ti92,
    Ti92Plus,
    Ti83Plus,    // TI-83 Plus and TI-83 Plus Silver Edition
    Ti84Plus,    // TI-84 Plus and TI-84 Plus Silver Edition on their link port
    Ti84PlusCSE, // TI-84 Plus C Silver Edition
    Ti89Titanium,
    Voyage200,
    Ti84PlusCE, // USB only: no link port
};

enum class Family : std::uint8_t {
    Ti8x,     // TI-82, 83, 85, 86
    Ti83Plus, // TI-83 Plus, 84 Plus and their Silver and colour editions, 84 Plus CE
    Ti89,     // TI-89, 92, 92 Plus, 89 Titanium, Voyage 200
};

// The variable header a model's VAR, RTS and REQ packets carry (the bytes after the length).
enum class VarHeader : std::uint8_t {
    Name8,    // TI-82/83: size(2) type name[8] padded with zeros
    Ti85,     // size(2) type namelen name
    Ti86,     // size(2) type namelen name[8] padded with spaces
    Ti83Plus, // size(2) type name[8] padded with zeros, version, flag (0x80 archived)
    Ti89,     // size(4) type namelen name 0
};

// How a model tells its calculator ID (its "ID list") when the PC asks.
enum class IdRequest : std::uint8_t {
    None,     // no such request is documented for it
    Ti83Plus, // link port: a request of type 0x26, 11 bytes in answer; USB: parameter 0003,
              // the 5 bytes of the ID's main part
    Ti89,     // link port: a request of type 0x22 (IDLIST), the ID as ASCII characters; USB:
              // parameter 0003, the ID in ASCII
};

struct ScreenSpec {
    int width = 0; // the bitmap the calculator sends, in pixels
    int height = 0;
    int bytes = 0;        // what a screen shot's data packet holds
    int visibleWidth = 0; // the part the display shows (the TI-89's 160 x 100 of 240 x 128)
    int visibleHeight = 0;
    bool colour = false; // true: 16 bits per pixel; false: 1 bit per pixel, a set bit dark
};

struct MemorySpec {
    std::uint32_t ram = 0;     // user RAM, bytes (approximate, as public pages give it)
    std::uint32_t archive = 0; // Flash archive for variables and applications; 0 none
};

// The calculator's own USB port and its protocol (src/dusb).
struct UsbSpec {
    std::uint16_t productId = 0;   // 0: not known or no USB port
    std::uint16_t productIdSE = 0; // the Silver Edition's, where it has one of its own
    bool ownPort = false;          // speaks the direct USB protocol on its own USB port
    std::uint32_t bufferSize = 0;  // the buffer size it announces
    std::uint32_t typePrefix = 0;  // a variable's type code: this + the link-port type byte
    const char* productName = "";  // its product name parameter (0002)
    std::uint16_t machineId = 0;   // its machine ID parameter (0008)
};

struct ModelSpec {
    Model model;
    const char* name;  // for --cable virtual:NAME and --model: "ti84p"
    const char* label; // the model label: "TI84+"
    const char* title; // in messages and menus: "TI-84 Plus"
    Family family;
    std::uint8_t pcId;   // the machine ID the PC puts in its packets; 0 when it has no link port
    std::uint8_t calcId; // the machine ID the calculator puts in its packets
    // The PC's model code (settings "calc_type"); the seven first models keep the values stored
    // settings files hold. The value is also the machine ID the PC sends.
    std::uint8_t calcType;
    VarHeader header;
    ScreenSpec screen;
    MemorySpec memory;
    bool linkPort;        // speaks the packets of the 2.5 mm link port
    bool answersRequests; // answers the PC's requests (listing, get, silent send, version)
    // What the version answer carries to tell this model from its family's others (TI-83 Plus
    // family: byte 5, the first of the pair base/Silver Edition; TI-89 family: byte 13);
    // -1 when the model has no version answer or it is not documented.
    int versionHardware;
    UsbSpec usb;
    // Its ID request; the models of the first design (TI-82 to TI-92 Plus) have none.
    IdRequest idRequest = IdRequest::None;
};

// Every model, in the order menus and usage texts list them.
std::span<const ModelSpec> AllModels();
const ModelSpec& SpecOf(Model model);

// "ti83p", "TI-83+", "ti84p" and so on: case, hyphens and a '+' for the 'p' do not matter.
std::optional<Model> ParseModel(std::string_view text);
// The model a PC model code stands for when nothing says more: the first in the table with
// that code (8 is the TI-89, 0x23 the TI-83 Plus). None for a code no model has.
std::optional<Model> ModelForCalcType(std::uint8_t calcType);
// The model a machine ID received from a calculator stands for, the first in the table with
// that ID (0x98: TI-89, 0x88: TI-92 Plus, 0x73: TI-83 Plus). None for an unknown ID.
std::optional<Model> ModelForCalcId(std::uint8_t calcId);

// "ti82, ti83, ..." of the models on the link port, for usage texts.
std::string LinkPortModelNames();

} // namespace quenbix
