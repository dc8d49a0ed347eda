// SPDX-License-Identifier: GPL-3.0-or-later
// Steps the receive commands share: reading a packet's data with its checksum checked and its
// length bounded, the clearance packet, the save prompts, and the TI-89/92 name split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/host.h"

namespace quenbix {

struct LinkState;

struct PacketCheck {
    bool checksumOk = true; // the packet's checksum matched its data
    bool oversized = false; // the data was longer than the buffer; the excess was dropped
    // ReadDataPacket: the packet's command byte. Anything but DATA was not read on as data.
    std::uint8_t command = 0x15;
};

// Reads length data bytes into dest (at most capacity are kept), then the two checksum
// bytes into ReplyBuf, and compares the checksum.
void ReadPacketData(LinkState& s, LinkHost& host, std::uint8_t* dest, std::size_t capacity,
                    std::uint16_t length, bool progress, PacketCheck& check);

// Reads one data packet (header, data, checksum) of a variable. TI-8x: part gets the data.
// TI-89/92 likewise, the data's first four bytes included. With progress. A packet that is no
// data packet (check.command says which) is left after its four header bytes.
void ReadDataPacket(LinkState& s, LinkHost& host, bool ti89, std::vector<std::uint8_t>& part,
                    PacketCheck& check);

// The same, for a data packet whose 4-byte header already stands in HeaderBuf.
void ReadDataPacketBody(LinkState& s, LinkHost& host, bool ti89, std::vector<std::uint8_t>& part,
                        PacketCheck& check);

// CalcType, CmdCts, 0, 0.
void SendClearance(LinkState& s, LinkHost& host);

// Shows a save prompt starting from name. False when cancelled or failed (a failure with an
// error number is reported in the "WARNING" box).
bool AskSaveName(LinkState& s, LinkHost& host, const SavePrompt& prompt, std::string& name);
// Copies name into SaveName. False (with a message) when it does not fit.
bool CopyToSaveName(LinkState& s, LinkHost& host, const std::string& name);

// A TI-89/92 variable header split into its folder and its own name.
struct VarName {
    std::string folder; // "main" when the calculator sent none
    std::string name;   // the variable's own name
    std::string full;   // as received, folder included
    std::uint8_t type = 0;
};
// Splits the header data in HeaderBuf. False when the header is too short for its name, or
// the folder or the name is longer than the 8 bytes a file holds.
bool SplitTi89Name(const LinkState& s, std::uint16_t headerLen, VarName& out);

// The variable's name from the header data in HeaderBuf, for messages.
std::string DisplayName(const LinkState& s, std::uint16_t headerLen);
// A calculator's name as messages show it, the same as info, ls and the file names: each part
// of "folder\name" (TI-89/92 family) through SafeFileName, so that no byte outside the
// calculator's character set reaches a terminal raw.
std::string ShownCalcName(std::string_view name, std::uint8_t calcType, bool folders);

// Whether a TI-89/92 variable's packet data (its four leading bytes included) holds the
// big-endian size and exactly that many data bytes, as the file's data block needs them.
bool Ti89DataWellFormed(const std::vector<std::uint8_t>& packetData);

// Messages for what cannot be saved.
void ReportBadName(LinkState& s, LinkHost& host, const std::string& name);
// The calculator answered a request for asked with the variable came.
void ReportNotAsked(LinkHost& host, const std::string& asked, const std::string& came);
void ReportOversizedHeader(LinkState& s, LinkHost& host, std::uint16_t length);
// A TI-8x variable header too short to hold its type code (3 bytes at least).
void ReportShortHeader(LinkState& s, LinkHost& host, std::uint16_t length);
void ReportOversizedData(LinkState& s, LinkHost& host, const std::string& name);
void ReportDamaged(LinkState& s, LinkHost& host, const std::string& name);
// part 0 is the backup's header, 1 to count its data parts.
void ReportDamagedBackupPart(LinkHost& host, int part, int count);
// Another packet came where what was due ("part 3 of 3 of the backup"); nothing is saved.
void ReportOutOfTurn(LinkHost& host, std::uint8_t command, const std::string& due);
// After the PC's clear to send: true when the calculator's reply (its command byte given) is
// the acknowledge; otherwise says what came and stops the transfer, since the data is then not
// where it is read from.
bool ClearanceAcknowledged(LinkState& s, LinkHost& host, std::uint8_t command);
void ReportMalformedData(LinkState& s, LinkHost& host, const std::string& name);
// A variable that arrived whole but in a form its file could not hold (problem says why).
void ReportUnfit(LinkHost& host, const std::string& name, const std::string& problem);
// A variable taken off the link and not saved; why ends the sentence ("the file X exists").
// The file to save into could not be created: which file and why, in a box and on the
// status line.
void ReportCreateFailed(LinkHost& host, const std::string& path, const std::string& why);
void ReportNotSaved(LinkState& s, LinkHost& host, const std::string& name, const std::string& why);

// A calculator on its own USB port sends nothing by itself: says to fetch instead, and true.
bool RefusedOverUsb(LinkState& s, LinkHost& host);

// Control bytes shown as '?', so that a message never carries terminal control sequences.
std::string Printable(std::string text);

// The part of a path after its last '/'.
std::string AfterLastSlash(const std::string& path);

} // namespace quenbix
