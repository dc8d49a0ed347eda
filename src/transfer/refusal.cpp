// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/refusal.h"

#include "link/link_state.h"
#include "link/packets.h"

namespace quenbix {

int ReadRefusalCode(LinkState& s, LinkHost& host) {
    const std::int32_t length = PacketWord(s.HeaderBuf + 2);
    // The data into HeaderBuf (the excess of an overlong refusal is read and dropped), then the
    // two checksum bytes, which a refusal carries even without data.
    GetBlockBounded(s, host, s.HeaderBuf, sizeof s.HeaderBuf, length, false);
    const int code = length == 0 ? 0 : s.HeaderBuf[0];
    GetBlock(s, host, s.ReplyBuf, 2, false);
    return code;
}

} // namespace quenbix
