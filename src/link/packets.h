// SPDX-License-Identifier: GPL-3.0-or-later
// Packets of the calculators' link protocol: machine ID, command, 16-bit length (low byte
// first), then for data-carrying packets the data and a 16-bit checksum (low byte first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenbix {

struct LinkState;
class LinkHost;

constexpr std::uint8_t CmdVar = 0x06;    // variable header (PC to calculator)
constexpr std::uint8_t CmdCts = 0x09;    // clear to send
constexpr std::uint8_t CmdData = 0x15;   // variable data
constexpr std::uint8_t CmdSkip = 0x36;   // refusal, with a rejection code
constexpr std::uint8_t CmdAck = 0x56;    // acknowledge
constexpr std::uint8_t CmdScreen = 0x6D; // screen request
constexpr std::uint8_t CmdEot = 0x92;    // end of transmission

// The requests the PC starts on the calculators that answer them (silent linking).
constexpr std::uint8_t CmdReq = 0xA2;  // request a variable, a listing or a backup
constexpr std::uint8_t CmdRts = 0xC9;  // request to send: a variable header, no button press
constexpr std::uint8_t CmdCont = 0x78; // continue: more entries of a listing follow
constexpr std::uint8_t CmdErr = 0x5A;  // checksum error: the packet is to be sent again
constexpr std::uint8_t CmdRdy = 0x68;  // ready check
constexpr std::uint8_t CmdVer = 0x2D;  // version request
constexpr std::uint8_t CmdDel = 0x88;  // delete a variable (TI-83 Plus family)

// The command's short name ("EOT"; "?" for a byte that is none of the above).
const char* CommandName(std::uint8_t command);
// The name with its byte, for messages: "EOT (0x92)"; a byte that is no command "0x41".
std::string PacketName(std::uint8_t command);

// A packet's 16-bit field (length or checksum), low byte first.
inline std::uint16_t PacketWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// 16-bit sum of unsigned bytes, kept modulo 65536.
std::uint16_t ChecksumOf(const std::uint8_t* data, std::size_t count);

// Sends count bytes: byte by byte with SendByte over the lines, in writes of up to MaxWrite
// bytes over a byte cable. Stops after the byte (or write) in progress on a stop. With progress
// the meter is told (i, count) after each byte.
void SendBlock(LinkState& s, LinkHost& host, const std::uint8_t* data, std::int32_t count,
               bool progress);
// Sends CalcType, the command, then count bytes of data as SendBlock does (the meter counts
// the data alone); on a byte cable the first write holds the head with the data's start.
void SendPacket(LinkState& s, LinkHost& host, std::uint8_t command, const std::uint8_t* data,
                std::int32_t count, bool progress);
// CalcType, the command, 0, 0: a packet without data.
void SendShortPacket(LinkState& s, LinkHost& host, std::uint8_t command);
// Receives count bytes with GetByte into dest (a stopped byte is stored as 0xFF).
void GetBlock(LinkState& s, LinkHost& host, std::uint8_t* dest, std::int32_t count, bool progress);
// Receives count bytes of which the first capacity go into dest and the rest are read and
// dropped, so that the cable stays in step with the sender. Returns false when count was
// larger than capacity (the caller refuses what it got).
bool GetBlockBounded(LinkState& s, LinkHost& host, std::uint8_t* dest, std::size_t capacity,
                     std::int32_t count, bool progress);

// CalcType, 0x56, 0, 0.
void SendAck(LinkState& s, LinkHost& host);
// CalcType, 0x92, 0, 0, then four reply bytes into ReplyBuf (not examined).
void SendEot(LinkState& s, LinkHost& host);

// Lays out a data packet's length, data and checksum in TransferBuf; the data must already
// stand at TransferBuf + 2. Returns false when length + 4 does not fit TransferBuf.
bool FrameTransferBuf(LinkState& s, std::uint16_t length);
// Sends CalcType, the command, then length + 4 bytes of TransferBuf (length word, data, checksum).
// A length whose packet does not fit TransferBuf sends nothing, ends the transfer (so that no
// caller waits for the reply to a packet never sent) and returns false.
bool SendTransferBuf(LinkState& s, LinkHost& host, std::uint8_t command, std::uint16_t length,
                     bool progress);

// Turns a received machine ID into a CalcType: a model's ID into its code (0x73: 0x23), else
// 0x81-0x8F less 0x80, 0x90-0xFF less 0x90, the rest unchanged.
std::uint8_t NormaliseMachineId(std::uint8_t id);

// Puts the label of the model (ModelLabel) into the host's model label.
void ShowCalcType(LinkState& s, LinkHost& host);

} // namespace quenbix
