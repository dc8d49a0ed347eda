// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving a whole transmission into one group file.
#pragma once

namespace quenbix {

struct LinkState;
class LinkHost;

// Asks for the group file's name, then receives every variable until the end of transmission.
void ReceiveGroup(LinkState& s, LinkHost& host);

// The Receive Group command: ReceiveGroup, then "Ready." on the status line.
void HandleReceiveGroup(LinkState& s, LinkHost& host);

} // namespace quenbix
