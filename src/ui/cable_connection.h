// SPDX-License-Identifier: GPL-3.0-or-later
// The cable the dialog drives: a port of the table (the design's port items), any port device
// file, the virtual calculator of a model, a socket cable, or a byte cable (gray, SilverLink). The
// choice is written as the command-line tool's --cable is ("virtual:ti85", "device:/dev/ttyUSB0");
// empty or "port" is the port of PortNum.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/byte_cable.h"
#include "link/port.h"
#include "link/usb_pipe.h"
#include "vcalc/usb_calculator.h"
#include "vcalc/virtual_cable.h"

namespace quenbix {
struct LinkState;
}

namespace quenbix::ui {

class CableConnection {
  public:
    CableConnection();
    ~CableConnection();

    // Opens the chosen cable, makes it the link state's port and releases its lines. The
    // cable open before is kept alive until ReleaseRetired (a transfer may be in the middle
    // of a wait on it). False with a message naming the device and the fix; then no cable is
    // attached.
    bool Open(const std::string& choice, LinkState& s, std::string& error);
    void ReleaseRetired();

    bool IsOpen() const { return port_ != nullptr || bytes_ != nullptr || usb_ != nullptr; }
    const std::string& Choice() const { return choice_; }
    // The virtual calculator at the other end; null on any other cable.
    vcalc::VirtualCalculator* Calculator() const;
    std::string Name() const;

    static bool IsPortChoice(const std::string& choice);

  private:
    struct Opened {
        std::unique_ptr<PortBackend> backend;
        std::unique_ptr<ByteCable> bytes;            // a gray cable, a SilverLink
        vcalc::VirtualCable* virtualCable = nullptr; // one of virtuals_
        std::unique_ptr<UsbPipe> usb;                // a USB calculator or the USB socket
        vcalc::UsbCalculator* virtualUsb = nullptr;  // one of virtualUsbs_
    };
    // The virtual USB calculators likewise.
    std::map<std::string, std::unique_ptr<vcalc::UsbCalculator>> virtualUsbs_;
    UsbPipe* usb_ = nullptr;
    // Each virtual calculator chosen lives as long as the program: choosing its model again
    // finds its memory as it was left.
    std::map<std::string, std::unique_ptr<vcalc::VirtualCable>> virtuals_;
    std::unique_ptr<Opened> current_;
    std::vector<std::unique_ptr<Opened>> retired_;
    PortBackend* port_ = nullptr;
    ByteCable* bytes_ = nullptr;
    std::string choice_;
};

} // namespace quenbix::ui
