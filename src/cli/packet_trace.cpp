#include "cli/packet_trace.h"

#include <string>

#include "link/packets.h"

namespace quenbix::cli {
namespace {

const char* CommandName(std::uint8_t command) {
    switch (command) {
    case CmdVar:
        return "VAR";
    case CmdCts:
        return "CTS";
    case CmdData:
        return "DATA";
    case CmdSkip:
        return "SKIP";
    case CmdAck:
        return "ACK";
    case CmdScreen:
        return "SCREEN";
    case CmdEot:
        return "EOT";
    default:
        return "?";
    }
}

std::size_t ExpectedSize(const std::vector<std::uint8_t>& b) {
    if (b.size() < 4) return 4;
    const std::size_t length = b[2] | (b[3] << 8);
    // An acknowledge may carry a length and no data.
    if (!PacketTrace::CarriesData(b[1]) || length == 0) return 4;
    return 4 + length + 2;
}

} // namespace

bool PacketTrace::CarriesData(std::uint8_t command) {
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

void PacketTrace::Add(bool fromPc, std::uint8_t value) {
    if (!bytes_.empty() && fromPc != fromPc_) Print(false);
    fromPc_ = fromPc;
    bytes_.push_back(value);
    if (bytes_.size() >= 4 && bytes_.size() == ExpectedSize(bytes_)) Print(true);
}

void PacketTrace::Flush() {
    if (!bytes_.empty()) Print(false);
}

void PacketTrace::Print(bool complete) {
    std::string line = fromPc_ ? "PC -> calc " : "calc -> PC ";
    if (bytes_.size() >= 2) line += CommandName(bytes_[1]);
    if (bytes_.size() >= 4) line += " len " + std::to_string(bytes_[2] | (bytes_[3] << 8));
    if (!complete) line += " (cut short)";
    line += ":";
    std::fprintf(out_, "%s", line.c_str());
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i % 16 == 0 && i != 0) std::fprintf(out_, "\n   ");
        std::fprintf(out_, " %02X", bytes_[i]);
    }
    std::fprintf(out_, "\n");
    std::fflush(out_);
    bytes_.clear();
}

} // namespace quenbix::cli
