// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/packet_trace.h"

#include <string>

namespace quenbix::cli {

void PacketTrace::Packet(bool fromPc, const std::vector<std::uint8_t>& bytes, bool complete) {
    std::string line = fromPc ? "PC -> calc " : "calc -> PC ";
    if (bytes.size() >= 2) line += CommandName(bytes[1]);
    if (bytes.size() >= 4) line += " len " + std::to_string(bytes[2] | (bytes[3] << 8));
    if (!complete) line += " (cut short)";
    line += ":";
    std::fprintf(out_, "%s", line.c_str());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0 && i != 0) std::fprintf(out_, "\n   ");
        std::fprintf(out_, " %02X", bytes[i]);
    }
    std::fprintf(out_, "\n");
    std::fflush(out_);
}

} // namespace quenbix::cli
