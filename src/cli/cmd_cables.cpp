// SPDX-License-Identifier: GPL-3.0-or-later
// cables: what this machine has to plug a link cable into.
#include <cstdio>

#include "cables/cable_list.h"
#include "cli/commands.h"

namespace quenbix::cli {
namespace {

struct Section {
    FoundCable::Kind kind;
    const char* title;
    const char* none;
};

constexpr Section kSections[] = {
    {FoundCable::Kind::Parallel, "Parallel ports",
     "none (load the drivers for a parallel port: sudo modprobe -a parport_pc ppdev)"},
    {FoundCable::Kind::Serial, "Serial ports and USB serial adapters", "none"},
    {FoundCable::Kind::SilverLink, "USB SilverLinks", "none (lsusb shows one as 0451:e001)"},
    {FoundCable::Kind::UsbCalculator, "Calculators on their own USB port",
     "none (lsusb shows a TI-84 Plus as 0451:e003 or e008, a TI-89 Titanium as 0451:e004)"},
    {FoundCable::Kind::TiUsb, "Other TI USB devices (not driven)", nullptr},
};

int RunCables(CommandContext&) {
    const CableListing listing = ListCables();
    for (const Section& section : kSections) {
        bool any = false;
        for (const FoundCable& c : listing.cables) {
            if (c.kind != section.kind) continue;
            if (!any) std::printf("%s:\n", section.title);
            any = true;
            std::printf("  %s%s%s\n", c.device.c_str(), c.detail.empty() ? "" : "  ",
                        c.detail.c_str());
            if (!c.choice.empty()) std::printf("    use: %s\n", c.choice.c_str());
            if (c.opens)
                std::printf("    opens\n");
            else
                std::printf("    %s\n", c.why.c_str());
        }
        if (!any && section.none) std::printf("%s: %s\n", section.title, section.none);
    }
    for (const std::string& note : listing.notes)
        std::printf("Note: %s\n", note.c_str());
    return 0;
}

} // namespace

extern const CommandInfo kCablesCommand = {
    "cables",
    "cables",
    "List the ports and cables this machine has (no cable needed).",
    R"(Lists the parallel ports, the serial ports and USB serial adapters (with their USB ids), the
USB SilverLinks and other TI USB devices, each with the options that choose it and whether it
can be opened now, and if not, why. Each device is opened and closed at once to tell; nothing
is sent. A serial port can take a black cable (--device, --port) or a gray cable
(--cable gray:DEVICE): the probe command tells them apart.

Example:
  quenbix-cli cables
)",
    {},
    0,
    0,
    false,
    RunCables,
};

} // namespace quenbix::cli
