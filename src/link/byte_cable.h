// SPDX-License-Identifier: GPL-3.0-or-later
// A byte cable: a small computer in the cable does the bit handshake with the calculator, and
// the PC writes and reads whole bytes (the gray serial cable, the USB SilverLink). The packets
// go over it exactly as over the two lines; SendByte and GetByte take this road when the link
// state holds one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quenbix {

class ByteCable {
  public:
    virtual ~ByteCable() = default;

    // Writes up to count bytes, waiting at most timeout for the cable to take the first of
    // them. Returns how many it took (0 when none within the time), or -1 when it failed.
    virtual int Write(const std::uint8_t* data, std::size_t count,
                      std::chrono::milliseconds timeout) = 0;
    // Reads up to count bytes, waiting at most timeout for the first of them. Returns how many
    // arrived (0 when none did within the time), or -1 when the cable failed.
    virtual int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) = 0;
    // The most bytes worth handing to one Write: a packet's bytes go in writes of this many
    // (the SilverLink's bulk packet, 32), each begun only when no stop has come. A cable that
    // does not say takes them one at a time.
    virtual std::size_t MaxWrite() const { return 1; }

    // Set when the cable has failed for good (unplugged, device gone); the text says why.
    virtual bool Failed() const = 0;
    virtual std::string FailureText() const = 0;

    // A short name for messages: "gray:/dev/ttyUSB0", "silverlink:1-4".
    virtual std::string Name() const = 0;
};

} // namespace quenbix
