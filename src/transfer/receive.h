// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving what the user sends from the calculator's link menu: each variable into a file of
// its own, named after it, or a backup into a backup file.
#pragma once

#include <cstdint>
#include <string>

namespace quenbix {

struct LinkState;
class LinkHost;

// Takes one variable or one backup off the link and writes its file. Returns 1 when one
// ordinary variable was taken off the link and the user has not stopped (saved, or, when it
// arrived damaged or too large, not saved and reported); 0 otherwise (end of transmission, a
// backup, a failure, Stop).
int ReceiveVars(LinkState& s, LinkHost& host);
// The same, for a variable whose first packet header (4 bytes) already stands in HeaderBuf:
// the answer to a variable or backup request. A TI-89/92 variable whose header names no folder
// is put in folderWhenNone ("main" when empty): the folder it was asked for. A variable that
// is not askedName (when given: "folder\name" on the TI-89/92 family, the name bytes on the
// others) is taken off the link and not saved: the calculator answered with another variable
// than the one asked for. A TI-89/92 variable's file entry keeps `attribute` (0 none, 1 locked,
// 3 archived: what the listing gave, as its variable header carries none).
int ReceiveVarsAfterHeader(LinkState& s, LinkHost& host, const std::string& folderWhenNone = {},
                           const std::string& askedName = {}, std::uint8_t attribute = 0);

// The Receive command: ReceiveVars until it returns 0, then "Ready." on the status line.
// The caller puts the program into its busy state around it.
void HandleReceive(LinkState& s, LinkHost& host);

} // namespace quenbix
