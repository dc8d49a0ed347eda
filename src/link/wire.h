// SPDX-License-Identifier: GPL-3.0-or-later
// Byte signalling over the two lines: a four-phase handshake per bit, least significant bit
// first. A 1 bit is sent by pulling line 0, a 0 bit by pulling line 1; the receiver answers by
// pulling the other line, and both let go.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenbix {

struct LinkState;
class LinkHost;

// Sees every byte moved whole (for tracing packets).
class ByteObserver {
  public:
    virtual ~ByteObserver() = default;
    virtual void ByteSent(std::uint8_t value) = 0;
    virtual void ByteReceived(std::uint8_t value) = 0;
};

// Sends one byte. A stop leaves the byte part-sent; the caller tests Transferring.
void SendByte(LinkState& s, LinkHost& host, std::uint8_t value);
// Sends the first bytes of data, as many as go in one step: one byte over the lines, up to the
// byte cable's MaxWrite in one write. Returns how many went out; 0 when stopped, when the cable
// failed, or when Transferring was already false.
std::size_t SendSome(LinkState& s, LinkHost& host, const std::uint8_t* data, std::size_t count);
// Receives one byte; 0xFF when stopped or when Transferring was already false.
std::uint8_t GetByte(LinkState& s, LinkHost& host);
// Empties the event queue every few milliseconds and tells whether the transfer was stopped.
bool CheckAbort(LinkState& s, LinkHost& host);

} // namespace quenbix
