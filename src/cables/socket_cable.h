// SPDX-License-Identifier: GPL-3.0-or-later
// The socket cable: the two lines shared with an outside program (an emulator, a test
// harness) over a Unix-domain stream socket that it listens on. Each side sends one byte, its
// driven state 0..3 (bit 0 line 0, bit 1 line 1, a 1 released), on connecting and whenever
// that state changes; a line's level is the AND of both sides.
#pragma once

#include <cstdint>
#include <string>

#include "cables/cable_open.h"
#include "link/port.h"

namespace quenbix {

class SysIo;

class SocketCable : public PortBackend {
  public:
    // Connects to the program listening at path and sends the starting state 3.
    static CableOpenResult Connect(SysIo& io, const std::string& path);
    ~SocketCable() override;

    SocketCable(const SocketCable&) = delete;
    SocketCable& operator=(const SocketCable&) = delete;

    // The register address does not matter: every write drives the lines, every read senses
    // them.
    void Out(std::uint16_t address, std::uint8_t value) override;
    // Takes at most one of the other side's changes per read, in the order they were sent.
    std::uint8_t In(std::uint16_t address) override;
    // Blocks in poll until the other side sends a change (or takes what is still to be sent).
    bool WaitForChange(std::chrono::microseconds max, int stopFd) override;
    bool Failed() const override { return !failure_.empty(); }
    std::string FailureText() const override { return failure_; }
    std::string Name() const override { return "socket:" + path_; }

    std::uint8_t OwnDriven() const { return own_; }
    std::uint8_t PeerDriven() const { return peer_; }

  private:
    SocketCable(SysIo& io, int fd, std::string path);
    void Fail(std::string why);
    void Flush();

    SysIo& io_;
    int fd_;
    std::string path_;
    std::uint8_t own_ = 3;
    std::uint8_t peer_ = 3;
    // Changes not yet taken by the socket (its buffer was full), sent first in order.
    std::string pending_;
    std::string failure_;
};

} // namespace quenbix
