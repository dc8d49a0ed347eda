// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes moving over the cable, cut into packets by direction and by the packet header
// (machine ID, command, length): what --trace prints and what a time-out message reads.
#pragma once

#include <cstdint>
#include <vector>

#include "link/wire.h"

namespace quenbix::cli {

class PacketSplitter : public ByteObserver {
  public:
    void ByteSent(std::uint8_t value) override { Add(true, value); }
    void ByteReceived(std::uint8_t value) override { Add(false, value); }
    // Ends a packet in progress, as cut short (by a stop).
    void Flush();

    // Commands whose packets carry data and a checksum after the header.
    static bool CarriesData(std::uint8_t command);
    // "VAR", "DATA", ...; "?" for a command we do not know.
    static const char* CommandName(std::uint8_t command);

  protected:
    // A whole packet, or one cut short by a stop or by a byte the other way.
    virtual void Packet(bool fromPc, const std::vector<std::uint8_t>& bytes, bool complete) = 0;

    // The packet in progress: its bytes so far (empty when none), and its direction.
    const std::vector<std::uint8_t>& Pending() const { return bytes_; }
    bool PendingFromPc() const { return fromPc_; }
    // The length of the packet in progress once its header is in, else 4.
    static std::size_t ExpectedSize(const std::vector<std::uint8_t>& bytes);

  private:
    void Add(bool fromPc, std::uint8_t value);
    void End(bool complete);

    bool fromPc_ = true;
    std::vector<std::uint8_t> bytes_;
};

} // namespace quenbix::cli
