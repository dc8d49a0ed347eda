// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the rest of a refusal (CmdSkip) whose 4-byte header stands in HeaderBuf.
#pragma once

namespace quenbix {

// The reason a refusal with rejection code 3 gives, in the words every send uses.
inline constexpr const char* kOutOfMemoryReason = "it is out of memory";

struct LinkState;
class LinkHost;

// Reads the refusal's data by its length field (a TI-89/92 refusal can be longer than the
// one byte of the TI-8x family) and its checksum, and returns the rejection code, its first
// data byte (0 when the refusal carries no data).
int ReadRefusalCode(LinkState& s, LinkHost& host);

} // namespace quenbix
