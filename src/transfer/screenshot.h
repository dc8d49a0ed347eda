// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching the calculator's screen as a one-bit bitmap.
#pragma once

namespace quenbix {

struct LinkState;
class LinkHost;

// Asks the calculator for its screen, reads and checks the image, acknowledges it, and hands
// the bitmap to the host (clipboard or file).
void ScreenShot(LinkState& s, LinkHost& host);

// The Screen Shot command: "Getting ScreenShot..." and ScreenShot. The caller puts the program
// into its busy state around it.
void HandleScreenShot(LinkState& s, LinkHost& host);

} // namespace quenbix
