// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the cable the options choose, before any command runs: a port of the table, a
// device file, a socket, or the virtual calculator; with the --timeout watch in front.
#pragma once

#include <memory>
#include <string>

#include "cables/virtual_line.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/watched_port.h"
#include "link/port.h"
#include "link/usb_pipe.h"

namespace quenbix {
struct LinkState;
namespace vcalc {
class VirtualCalculator;
class UsbCalculator;
} // namespace vcalc
} // namespace quenbix

namespace quenbix::cli {

struct OpenedCable {
    OpenedCable();
    ~OpenedCable();
    std::unique_ptr<vcalc::VirtualCalculator> calculator; // the virtual cable only
    std::unique_ptr<VirtualLine> line;                    // the virtual cable only
    std::unique_ptr<PortBackend> backend;                 // any other line cable
    std::unique_ptr<WatchedPort> watch;                   // the --timeout watch of a line cable
    std::unique_ptr<ByteCable> bytes;                     // a byte cable (gray, SilverLink)
    std::unique_ptr<WatchedBytes> watchBytes;             // in front of it
    std::unique_ptr<UsbPipe> usb;                         // a direct USB link
    vcalc::UsbCalculator* usbCalculator = nullptr;        // virtual-usb: the one usb holds
    std::unique_ptr<UsbPipe> usbTrace;                    // --trace in front of usb
    // What the opening noticed that the user should know before the transfer (a gray
    // cable's lines that look like another cable); empty for nothing.
    std::string note;
    // What --timeout watches.
    CableWatch* Watch() const {
        return watch ? static_cast<CableWatch*>(watch.get()) : watchBytes.get();
    }
};

// The testing aids' options: a model the virtual calculator knows, a fault it can play, and
// no --vcalc-... option with another cable. False with the usage error.
bool CheckVirtualOptions(const CliOptions& options, std::string& error);

// Opens the cable, sets up the virtual calculator (loads, refusals, faults), attaches it as
// s.Port (a byte cable as s.Bytes) and selects the port. False with the message to show when it
// cannot be opened.
bool OpenCliCable(const CliOptions& options, LinkState& s, OpenedCable& cable, std::string& error);

// On a real calculator's USB port (or a USB socket) the model is asked of the calculator
// before the first request, unless --model names it. False (a message was shown) when it did
// not answer.
bool IdentifyUsbCalculator(CommandContext& ctx);

// --vcalc-dump: writes what the virtual calculator holds into dir, named shownDir in the
// messages; false with a message on failure.
bool DumpVirtualCalculator(OpenedCable& cable, const std::string& dir, const std::string& shownDir,
                           std::string& report, std::string& error);

} // namespace quenbix::cli
