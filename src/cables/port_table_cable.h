// SPDX-License-Identifier: GPL-3.0-or-later
// The ports of the port table as one cable: each access goes to the port whose registers its
// address names, so that a port chosen from the menu while a transfer runs takes effect at the
// next access, as the link layer reads OutPort and InPort afresh for each. A port is opened
// the first time it is addressed; one that cannot be opened fails the cable with its message.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "cables/cable_open.h"
#include "link/link_state.h"
#include "link/port.h"

namespace quenbix {

class PortTableCable : public PortBackend {
  public:
    // Opens the port first chosen, so that a failure to open it is known before any transfer.
    static CableOpenResult Open(int portNum, SysIo& io, const SystemRoots& roots);

    void Out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t address) override;
    // The port addressed last waits as it would alone (a serial port in its driver).
    bool WaitForChange(std::chrono::microseconds max, int stopFd) override;
    // The port addressed last: failed when it could not be opened, or when it failed since.
    bool Failed() const override;
    std::string FailureText() const override;
    std::string Name() const override;

  private:
    PortTableCable(SysIo& io, SystemRoots roots) : io_(io), roots_(std::move(roots)) {}
    // The port whose registers address names, opened if need be; null for none.
    PortBackend* PortAt(std::uint16_t address, bool output);

    SysIo& io_;
    SystemRoots roots_;
    std::array<std::unique_ptr<PortBackend>, kPortCount> ports_;
    std::array<std::string, kPortCount> failures_; // why a port could not be opened
    int current_ = -1;
};

} // namespace quenbix
