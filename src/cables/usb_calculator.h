// SPDX-License-Identifier: GPL-3.0-or-later
// A calculator on its own USB port (TI-84 Plus family, TI-84 Plus CE, TI-89 Titanium) through
// libusb: configuration 1, interface 0 (a kernel driver that holds it is detached and given
// back on close), bulk OUT 0x02 and bulk IN 0x81. It carries the calculators' own USB
// protocol (src/dusb), not the link port's packets; the SilverLink (0xE001) is a byte cable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cables/cable_open.h"
#include "cables/usb_io.h"
#include "link/usb_pipe.h"

namespace quenbix {

class UsbCalculator : public UsbPipe {
  public:
    static constexpr std::uint16_t kVendor = 0x0451;
    static constexpr std::uint8_t kOut = 0x02;
    static constexpr std::uint8_t kIn = 0x81;
    static constexpr int kConfiguration = 1;
    static constexpr int kInterface = 0;

    // Opens the calculator plugged in at place ("1-4"), or the first one found when place is
    // empty. The result's usb holds it; otherwise its error says what to do.
    static CableOpenResult Open(UsbIo& usb, const std::string& place);
    ~UsbCalculator() override;
    UsbCalculator(const UsbCalculator&) = delete;
    UsbCalculator& operator=(const UsbCalculator&) = delete;

    PipeResult Send(const std::uint8_t* data, std::size_t count,
                    std::chrono::milliseconds timeout) override;
    PipeResult Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                       std::chrono::milliseconds timeout) override;
    std::string FailureText() const override { return failure_; }
    bool Gone() const override { return gone_; }
    std::string Name() const override { return "usb:" + place_; }
    std::uint64_t Transfers() const override { return transfers_; }

  private:
    UsbCalculator(UsbIo& usb, int handle, std::string place);
    PipeResult Fail(const char* what, UsbResult result);

    UsbIo& usb_;
    int handle_;
    std::string place_;
    int stalls_ = 0; // stalls of the IN pipe in a row
    std::string failure_;
    bool gone_ = false;
    std::uint64_t transfers_ = 0;
};

// Whether a TI product id is a calculator's own USB port (the SilverLink, presentation
// adapters and the TI-Nspire are not).
bool IsUsbCalculatorProduct(std::uint16_t product);
// The model a product id names, for listings: "TI-84 Plus Silver Edition"; empty when unknown.
std::string UsbCalculatorTitle(std::uint16_t product);

} // namespace quenbix
