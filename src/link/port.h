// SPDX-License-Identifier: GPL-3.0-or-later
// PortOut and PortIn: one byte to and from a classic PC I/O address. The selected port
// backend (parallel, serial, a named device, the virtual cable or a socket cable) sits
// behind them and maps the addresses of the port registers onto its own device.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quenbix {

struct LinkState;

// Input register bits: line 0 at bit 5, line 1 at bit 4. Only these two are looked at.
constexpr std::uint8_t kLine0In = 0x20;
constexpr std::uint8_t kLine1In = 0x10;
constexpr std::uint8_t kLinesMask = 0x30;

class PortBackend {
  public:
    virtual ~PortBackend() = default;

    // Writes the register at address. On the data or modem control register, bit 0 drives
    // line 0 and bit 1 drives line 1; a 0 bit pulls the line low.
    virtual void Out(std::uint16_t address, std::uint8_t value) = 0;
    // Reads the register at address: line 0's level at bit 5, line 1's at bit 4.
    virtual std::uint8_t In(std::uint16_t address) = 0;

    // True for a cable that only changes when it is accessed (the in-process virtual
    // calculator): waiting on it never sleeps, since nothing happens between accesses.
    virtual bool Instant() const { return false; }

    // Sleeps in the kernel until the lines may have changed, for max at most, or until stopFd
    // (when not -1) is readable; a signal ends it early too. False when this cable cannot wait
    // so: the caller then polls and backs off by itself. On an instant cable it returns at once
    // unless the other end is known to stay as it is.
    virtual bool WaitForChange(std::chrono::microseconds max, int stopFd) {
        (void)max;
        (void)stopFd;
        return false;
    }

    // Set when the cable has failed for good (device gone, socket closed); the text says why.
    // The wait loops stop the transfer when they see it.
    virtual bool Failed() const { return false; }
    virtual std::string FailureText() const { return {}; }

    // A short name for messages: "/dev/parport0", "virtual:ti85", "socket:/tmp/x".
    virtual std::string Name() const = 0;
};

// With no backend selected, writes go nowhere and reads show both lines released.
void PortOut(LinkState& s, std::uint16_t address, std::uint8_t value);
std::uint8_t PortIn(LinkState& s, std::uint16_t address);

} // namespace quenbix
