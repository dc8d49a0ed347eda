// SPDX-License-Identifier: GPL-3.0-or-later
// The USB SilverLink cable (0451:E001): a small computer in the cable does the bit handshake;
// the PC moves whole bytes over its two bulk pipes in packets of up to 32 bytes. Calculators
// with a USB port of their own share the vendor id but speak another protocol, and are never
// driven as a SilverLink.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cables/cable_open.h"
#include "cables/usb_io.h"
#include "link/byte_cable.h"

namespace quenbix {

class SilverLink : public ByteCable {
  public:
    static constexpr std::uint16_t kVendor = 0x0451;
    static constexpr std::uint16_t kProduct = 0xE001;
    static constexpr std::uint8_t kOut = 0x02;
    static constexpr std::uint8_t kIn = 0x81;
    static constexpr int kPacket = 32;

    // Opens the SilverLink plugged in at place ("1-4"), or the first one found when place is
    // empty; resets both pipes and drops what the cable held from before.
    static CableOpenResult Open(UsbIo& usb, const std::string& place);
    ~SilverLink() override;
    SilverLink(const SilverLink&) = delete;
    SilverLink& operator=(const SilverLink&) = delete;

    int Write(const std::uint8_t* data, std::size_t count,
              std::chrono::milliseconds timeout) override;
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) override;
    std::size_t MaxWrite() const override { return kPacket; }
    bool Failed() const override { return !failure_.empty(); }
    std::string FailureText() const override { return failure_; }
    std::string Name() const override { return "silverlink:" + place_; }

  private:
    SilverLink(UsbIo& usb, int handle, std::string place);
    void Fail(const char* what, UsbResult result);
    void ResetPipes();

    UsbIo& usb_;
    int handle_;
    std::string place_;
    std::uint8_t block_[kPacket] = {};
    int blockStart_ = 0; // the surplus of the last block read: block_[blockStart_, blockEnd_)
    int blockEnd_ = 0;
    std::string failure_;
};

// What a TI device of this product id is, for the messages: "SilverLink cable", "a calculator
// with its own USB port".
std::string TiUsbProductText(std::uint16_t product);

} // namespace quenbix
