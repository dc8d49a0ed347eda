// SPDX-License-Identifier: GPL-3.0-or-later
// Virtual packets: a 6-byte header (the number of data bytes, 4 bytes big-endian, then the
// 2-byte virtual type) and the data, cut into raw packets of at most the agreed buffer size
// (virtual data, then the last chunk), each answered by an acknowledgement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenbix::dusb {

enum class VirtualType : std::uint16_t {
    SetMode = 0x0001,            // ping / set mode: mode (6), value (4)
    OsBegin = 0x0002,            // begin an OS transfer
    OsAcknowledgement = 0x0003,  // largest OS data packet, 00 00 00 00
    OsHeader = 0x0004,           // OS header or signature
    OsData = 0x0005,             // OS data block
    EotAcknowledgement = 0x0006, // first byte 01: validated
    ParameterRequest = 0x0007,   // count (2), IDs (2 each)
    ParameterData = 0x0008,      // count (2); per ID: ID, flag, [length (2), value]
    DirectoryRequest = 0x0009,   // count (4), attribute IDs, 00 01 00 01 00 01 01
    VariableHeader = 0x000A,     // name block, answered attributes
    RequestToSend = 0x000B,      // name block, size (4), 01, given attributes
    VariableRequest = 0x000C,    // name block, 01 FF FF FF FF, wanted, given, 00 00
    VariableContents = 0x000D,   // the variable's data
    ParameterSet = 0x000E,       // ID (2), length (2), value
    Delete = 0x0010,             // name block, given attributes, 01 00 00 00 00
    RemoteControl = 0x0011,      // name block, action, data
    ModeAcknowledgement = 0x0012,
    DataAcknowledgement = 0xAA00, // 01
    Delay = 0xBB00,               // a 4-byte number: the calculator needs more time
    EndOfTransmission = 0xDD00,   // empty
    Error = 0xEE00,               // error code (2)
};

constexpr std::size_t kVirtualHeaderSize = 6;

// "parameter request", "variable contents", "virtual packet 0x1234".
std::string VirtualTypeText(std::uint16_t type);

struct VirtualPacket {
    std::uint16_t type = 0;
    std::vector<std::uint8_t> data;
};

// The virtual packet as raw packets (each one frame, header included) of at most chunk data
// bytes: every chunk filled, virtual data then one last chunk.
std::vector<std::vector<std::uint8_t>>
SplitVirtual(std::uint16_t type, const std::vector<std::uint8_t>& data, std::uint32_t chunk);

// Joins the chunks of one virtual packet as they arrive.
class VirtualAssembler {
  public:
    enum class Status { NeedMore, Packet, Error };

    // maxData bounds the packet's announced length, checked before anything is kept.
    explicit VirtualAssembler(std::uint32_t maxData) : maxData_(maxData) {}
    // One raw chunk; last for the last chunk. A chunk that passes the announced length, a last
    // chunk that stops short of it, or a length above maxData is an Error (error says which).
    Status Add(const std::vector<std::uint8_t>& chunk, bool last, VirtualPacket& out,
               std::string& error);
    void Clear() { bytes_.clear(); }
    // Bytes of the packet under way (header included) received so far.
    std::size_t Received() const { return bytes_.size(); }

  private:
    std::uint32_t maxData_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace quenbix::dusb
