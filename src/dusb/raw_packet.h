// SPDX-License-Identifier: GPL-3.0-or-later
// Raw packets, the lowest layer of the calculators' own USB protocol: a 5-byte header (the
// number of data bytes, 4 bytes big-endian, then the raw type) and the data. They travel in
// bulk transfers, one raw packet or a piece of one per transfer; the receiver frames them by
// their length, never by where a transfer ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenbix::dusb {

enum class RawType : std::uint8_t {
    BufferSizeRequest = 1,    // 4 bytes: the largest data size the sender handles
    BufferSizeAllocation = 2, // 4 bytes: the size both ends use from now on
    VirtualData = 3,          // a chunk of a virtual packet, more follows
    VirtualDataLast = 4,      // the last chunk of a virtual packet
    DataAcknowledgement = 5,  // E0 00, the answer to every type 3 and 4
};

constexpr std::size_t kRawHeaderSize = 5;
// The buffer size the PC offers, as the logged software does.
constexpr std::uint32_t kPcBufferSize = 0x400;
// The largest data size either end takes in one raw packet: a TI-89 Titanium announces 1023.
constexpr std::uint32_t kLargestRawData = 0x3FF;
// What the PC sends in one raw packet at most, whatever was agreed: 1018 data bytes suit both
// readings of the TI-89 Titanium's size (1023 data bytes, or 1023 bytes with the header).
constexpr std::uint32_t kPcSendLimit = 1018;

// "buffer size request", "virtual data (last)", ... for messages.
std::string RawTypeText(std::uint8_t type);

struct RawPacket {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};

// The bytes of one raw packet.
std::vector<std::uint8_t> EncodeRaw(RawType type, const std::uint8_t* data, std::size_t count);
std::vector<std::uint8_t> EncodeRaw(RawType type, const std::vector<std::uint8_t>& data);
// Buffer size request or allocation with its 4-byte size.
std::vector<std::uint8_t> EncodeBufferSize(RawType type, std::uint32_t size);
// The acknowledgement, 00 00 00 02 05 E0 00.
std::vector<std::uint8_t> EncodeAcknowledgement();

// Frames raw packets out of the bytes of bulk transfers, however they were cut: a header alone,
// a packet over several transfers, or more than one packet in one.
class RawFramer {
  public:
    enum class Status { NeedMore, Packet, Error };

    void Feed(const std::uint8_t* data, std::size_t count);
    // The next whole packet, if the bytes fed hold one. A length above maxData, or a type
    // outside 1 to 5, is an Error (error says which), found from the header alone, before the
    // data is waited for.
    Status Next(std::uint32_t maxData, RawPacket& out, std::string& error);
    // Bytes fed and not yet taken as a packet.
    std::size_t Pending() const { return bytes_.size() - start_; }
    void Clear();

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;
};

std::uint32_t ReadBe32(const std::uint8_t* p);
std::uint16_t ReadBe16(const std::uint8_t* p);
void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendBe16(std::vector<std::uint8_t>& out, std::uint16_t v);

} // namespace quenbix::dusb
