// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the packets of a transfer so that a time-out can say what the program was waiting
// for: the calculator's answer to a header, the next part of a backup, an acknowledge, the
// rest of a packet it began. Passes every byte on to the trace when there is one.
#pragma once

#include <cstdint>
#include <string>

#include "cli/packet_splitter.h"

namespace quenbix {
struct LinkState;
}

namespace quenbix::cli {

class Conversation : public PacketSplitter {
  public:
    explicit Conversation(ByteObserver* next = nullptr) : next_(next) {}

    void ByteSent(std::uint8_t value) override;
    void ByteReceived(std::uint8_t value) override;

    // What the program waits for now, as the end of "waiting for ..."; `first` is said when
    // no packet has moved yet. The link state tells the parts of a backup being received.
    std::string Awaited(const LinkState& s, const std::string& first) const;
    // Whether the calculator has sent anything at all: if it has, the cable works.
    bool Heard() const { return heard_; }

  protected:
    void Packet(bool fromPc, const std::vector<std::uint8_t>& bytes, bool complete) override;

  private:
    ByteObserver* next_;
    bool heard_ = false;
    bool any_ = false;        // a whole packet has moved
    bool lastFromPc_ = false; // the last whole packet
    std::uint8_t lastCommand_ = 0;
    std::uint8_t lastPcCommand_ = 0;   // the last whole packet of the PC
    std::uint8_t lastCalcCommand_ = 0; // and of the calculator
    int partsReceived_ = 0;            // data packets since the calculator's last header
};

} // namespace quenbix::cli
