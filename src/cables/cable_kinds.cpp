// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/cable_kinds.h"

#include <array>

namespace quenbix {
namespace {

constexpr std::array kKinds = {
    CableKind{"port", "N", "Port of the table",
              "a port of the table: 0-3 parallel (0x378, 0x278, 0x3BC, 0x2BC), 4-7 serial "
              "(0x3F8, 0x2F8, 0x3E8, 0x2E8)",
              CableFamily::Line},
    CableKind{"device", "PATH", "Port device file",
              "a parallel or serial port device file: /dev/parportN, /dev/ttySN, /dev/ttyUSBN",
              CableFamily::Line},
    CableKind{"virtual", "MODEL", "Virtual calculator",
              "the built-in virtual calculator: ti82, ti83, ti85, ti86, ti89, ti92, ti92p, ti83p, "
              "ti84p, ti84pcse, ti89t, v200",
              CableFamily::Line},
    CableKind{"socket", "PATH", "Socket cable",
              "an outside program listening on a Unix socket at PATH", CableFamily::Line},
    CableKind{"gray", "DEVICE", "Gray serial cable",
              "the gray serial cable on a serial device: /dev/ttyS0, /dev/ttyUSB0",
              CableFamily::Byte},
    CableKind{"silverlink", "BUS-PORT", "USB SilverLink",
              "the USB SilverLink cable: the first one found, or the one plugged in at "
              "BUS-PORT (quenbix-cli cables lists them)",
              CableFamily::Byte},
    CableKind{"usb", "BUS-PORT", "USB calculator",
              "a calculator on its own USB port (TI-84 Plus family, TI-84 Plus CE, TI-89 "
              "Titanium): the first one found, or the one plugged in at BUS-PORT",
              CableFamily::DirectUsb},
    CableKind{"usbsock", "PATH", "USB socket",
              "an outside program playing a calculator's own USB port on a Unix "
              "SOCK_SEQPACKET socket at PATH",
              CableFamily::DirectUsb},
    CableKind{"virtual-usb", "MODEL", "Virtual USB calculator",
              "the built-in virtual calculator on its own USB port: ti84p, ti84pcse, ti84pce, "
              "ti89t",
              CableFamily::DirectUsb},
};

} // namespace

std::span<const CableKind> CableKinds() {
    return kKinds;
}

const CableKind* FindCableKind(std::string_view choice) {
    const std::string_view prefix = choice.substr(0, choice.find(':'));
    for (const CableKind& kind : kKinds) {
        if (kind.prefix == prefix) return &kind;
    }
    return nullptr;
}

std::string CableArgument(std::string_view choice) {
    const auto colon = choice.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(choice.substr(colon + 1));
}

} // namespace quenbix
