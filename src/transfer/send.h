// SPDX-License-Identifier: GPL-3.0-or-later
// Sending calculator files: every variable of a file as a variable header and its data
// packets, and the end-of-batch rules that decide whether an end of transmission follows.
#pragma once

#include <cstdint>
#include <string>

#include "link/packets.h"

namespace quenbix {

struct LinkState;
class LinkHost;

// Sends the file named in FileName. On entry Transferring is true and PartCount is 1.
// Returns with Transferring false when the file could not be opened or read, was refused
// as damaged, was declined for lacking a signature, or the user stopped.
// headerCommand is CmdVar for a calculator on its receive screen, CmdRts for a silent send
// (the calculator need not wait on its receive screen).
void SendFile(LinkState& s, LinkHost& host, std::uint8_t headerCommand = CmdVar);
// The same for a path of any length (FileName holds the desktop's file-name box, 79
// characters).
void SendFile(LinkState& s, LinkHost& host, std::string path, std::uint8_t headerCommand = CmdVar);

enum class EndRule {
    Batch,      // several files: the Send button, Enter with a selection, dropped files
    SingleFile, // one file: Enter with one name, a double-click
};

// Sends the end of transmission after the last file when the rule calls for it and nothing
// failed (Transferring still set). Returns whether it was sent.
bool EndOfBatch(LinkState& s, LinkHost& host, EndRule rule);

} // namespace quenbix
