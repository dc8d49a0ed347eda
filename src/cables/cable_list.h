// SPDX-License-Identifier: GPL-3.0-or-later
// What this machine has to plug a cable into: parallel ports, serial ports and USB serial
// adapters (with their USB ids), SilverLinks and other TI USB devices; for each, the choice
// that selects it and whether it can be opened, and if not, why. The command-line tool lists
// it; the desktop program can offer it.
#pragma once

#include <string>
#include <vector>

#include "cables/cable_open.h"

namespace quenbix {

class SysIo;
class UsbIo;

struct FoundCable {
    enum class Kind { Parallel, Serial, SilverLink, UsbCalculator, TiUsb };
    Kind kind = Kind::Serial;
    std::string device; // "/dev/parport0", "/dev/ttyUSB0", "1-4" (a USB place)
    std::string detail; // "at 0x378", "USB 0403:6001 FT232R USB UART", "0451:E001"
    std::string choice; // the cable options that select it: "--port 0", "--cable silverlink:1-4"
    bool opens = false;
    std::string why; // why it cannot be opened (or is not used), when it cannot
};

struct CableListing {
    std::vector<FoundCable> cables;
    std::vector<std::string> notes; // what could not be looked at, and why
};

// Looks at what the system shows and tries to open each device (and closes it at once).
CableListing ListCables();
CableListing ListCables(SysIo& io, UsbIo& usb, const SystemRoots& roots);

} // namespace quenbix
