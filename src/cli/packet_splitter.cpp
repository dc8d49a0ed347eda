// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/packet_splitter.h"

#include "link/packets.h"

namespace quenbix::cli {

const char* PacketSplitter::CommandName(std::uint8_t command) {
    return quenbix::CommandName(command);
}

bool PacketSplitter::CarriesData(std::uint8_t command) {
    switch (command) {
    case 0x06:
    case 0x15:
    case 0x36:
    case 0x88:
    case 0xA2:
    case 0xC9:
        return true;
    default:
        return false;
    }
}

std::size_t PacketSplitter::ExpectedSize(const std::vector<std::uint8_t>& b) {
    if (b.size() < 4) return 4;
    const std::size_t length = b[2] | (b[3] << 8);
    // An acknowledge may carry a length and no data.
    if (!CarriesData(b[1]) || length == 0) return 4;
    return 4 + length + 2;
}

void PacketSplitter::Add(bool fromPc, std::uint8_t value) {
    if (!bytes_.empty() && fromPc != fromPc_) End(false);
    fromPc_ = fromPc;
    bytes_.push_back(value);
    if (bytes_.size() >= 4 && bytes_.size() == ExpectedSize(bytes_)) End(true);
}

void PacketSplitter::Flush() {
    if (!bytes_.empty()) End(false);
}

void PacketSplitter::End(bool complete) {
    Packet(fromPc_, bytes_, complete);
    bytes_.clear();
}

} // namespace quenbix::cli
