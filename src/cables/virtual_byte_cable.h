// SPDX-License-Identifier: GPL-3.0-or-later
// A byte cable played in process: the small computer inside a gray or SilverLink cable, which
// takes whole bytes from the PC and moves them bit by bit, with the two-line handshake, to the
// calculator at its end (and back). With the virtual calculator there, the transfers run over
// the byte road end to end.
#pragma once

#include <chrono>
#include <string>

#include "cables/virtual_line.h"
#include "link/byte_cable.h"

namespace quenbix {

class VirtualByteCable : public ByteCable {
  public:
    // calculator: the other end of the lines, not owned.
    VirtualByteCable(LinePeer& calculator, std::string name)
        : calculator_(calculator), name_(std::move(name)) {}

    // The bytes are queued in the cable, which moves what it can at once; a calculator that
    // does not take them keeps them queued, as a real cable does.
    int Write(const std::uint8_t* data, std::size_t count,
              std::chrono::milliseconds timeout) override;
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) override;
    // As the SilverLink: the transfers over this cable take the road of whole chunks.
    std::size_t MaxWrite() const override { return 32; }
    bool Failed() const override { return false; }
    std::string FailureText() const override { return {}; }
    std::string Name() const override { return name_; }

    // The lines as the cable drives them (3 both released), for tests.
    std::uint8_t CableDriven() const { return cableDriven_; }
    // Bytes written but not yet taken by the calculator.
    std::size_t Queued() const { return end_.PendingOut(); }

  private:
    void Tick();
    void Settle();

    LinePeer& calculator_;
    std::string name_;
    LineEndpoint end_;
    std::uint8_t cableDriven_ = 3;
    std::uint8_t calculatorDriven_ = 3;
};

} // namespace quenbix
