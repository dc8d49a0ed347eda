// SPDX-License-Identifier: GPL-3.0-or-later
// cables: what this machine has to plug a link cable into.
#include <cstdio>

#include "cables/cable_list.h"
#include "cli/commands.h"
#include "files/json_text.h"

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

const char* KindName(FoundCable::Kind kind) {
    switch (kind) {
    case FoundCable::Kind::Parallel:
        return "parallel";
    case FoundCable::Kind::Serial:
        return "serial";
    case FoundCable::Kind::SilverLink:
        return "silverlink";
    case FoundCable::Kind::UsbCalculator:
        return "usb-calculator";
    case FoundCable::Kind::TiUsb:
        return "ti-usb";
    }
    return "other";
}

// One JSON document: every device found, and the notes.
void PrintJson(const CableListing& listing) {
    using files::JsonString;
    std::string doc = "{\"cables\": [";
    for (std::size_t i = 0; i < listing.cables.size(); ++i) {
        const FoundCable& c = listing.cables[i];
        doc += i ? ",\n  " : "\n  ";
        doc += "{\"kind\": " + JsonString(KindName(c.kind));
        doc += ", \"device\": " + JsonString(c.device);
        doc += ", \"detail\": " + JsonString(c.detail);
        doc += ", \"choice\": " + (c.choice.empty() ? std::string("null") : JsonString(c.choice));
        doc += ", \"opens\": ";
        doc += c.opens ? "true" : "false";
        doc += ", \"why\": " + (c.opens || c.why.empty() ? std::string("null") : JsonString(c.why));
        doc += "}";
    }
    doc += listing.cables.empty() ? "]" : "\n]";
    doc += ", \"notes\": [";
    for (std::size_t i = 0; i < listing.notes.size(); ++i)
        doc += (i ? ", " : "") + JsonString(listing.notes[i]);
    doc += "]}\n";
    std::fputs(doc.c_str(), stdout);
}

int RunCables(CommandContext& ctx) {
    const CableListing listing = ListCables();
    if (ctx.options.json) {
        PrintJson(listing);
        return 0;
    }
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

const OptionSpec kCablesOptions[] = {
    {"--json", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.json = true;
         return true;
     }},
};

} // namespace

extern const CommandInfo kCablesCommand = {
    "cables",
    "cables [--json]",
    "List the ports and cables this machine has (no cable needed).",
    R"(Lists the parallel ports, the serial ports and USB serial adapters (with their USB ids), the
USB SilverLinks and other TI USB devices, each with the options that choose it and whether it
can be opened now, and if not, why. Each device is opened and closed at once to tell; nothing
is sent. A serial port can take a black cable (--device, --port) or a gray cable
(--cable gray:DEVICE): the probe command tells them apart.

Options:
  --json   one JSON document on stdout: each device's kind, device, detail, the options that
           choose it, whether it opens and why not; and the notes

Example:
  quenbix-cli cables
)",
    kCablesOptions,
    0,
    0,
    false,
    RunCables,
};

} // namespace quenbix::cli
