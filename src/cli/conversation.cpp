// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/conversation.h"

#include "link/link_state.h"
#include "link/packets.h"

namespace quenbix::cli {

void Conversation::ByteSent(std::uint8_t value) {
    PacketSplitter::ByteSent(value);
    if (next_) next_->ByteSent(value);
}

void Conversation::ByteReceived(std::uint8_t value) {
    heard_ = true;
    PacketSplitter::ByteReceived(value);
    if (next_) next_->ByteReceived(value);
}

void Conversation::Packet(bool fromPc, const std::vector<std::uint8_t>& bytes, bool complete) {
    if (!complete || bytes.size() < 2) return;
    any_ = true;
    lastFromPc_ = fromPc;
    lastCommand_ = bytes[1];
    if (fromPc) {
        lastPcCommand_ = bytes[1];
        return;
    }
    lastCalcCommand_ = bytes[1];
    if (bytes[1] == CmdVar) partsReceived_ = 0;
    if (bytes[1] == CmdData) ++partsReceived_;
}

std::string Conversation::Awaited(const LinkState& s, const std::string& first) const {
    const std::vector<std::uint8_t>& pending = Pending();
    if (!pending.empty()) {
        const std::string what = pending.size() >= 2
                                     ? std::string(CommandName(pending[1])) + " packet"
                                     : std::string("packet");
        const std::string count = std::to_string(pending.size()) + " of " +
                                  std::to_string(ExpectedSize(pending)) + " bytes";
        return PendingFromPc()
                   ? "the calculator to take the PC's " + what + " (" + count + " taken)"
                   : "the rest of the calculator's " + what + " (" + count + " came)";
    }
    if (!any_) return first;
    if (lastFromPc_) {
        switch (lastCommand_) {
        case CmdVar:
            return "the calculator's answer to the variable header";
        case CmdData:
            return "the calculator's acknowledge of the data";
        case CmdCts:
            return "the variable's data, after the clearance to send";
        case CmdEot:
            return "the calculator's acknowledge of the end of the transmission";
        case CmdScreen:
            return "the calculator's screen, after the screen request";
        case CmdAck:
            if (lastCalcCommand_ == CmdData && s.PartCount > 1 && partsReceived_ < s.PartCount) {
                return "part " + std::to_string(partsReceived_ + 1) + " of " +
                       std::to_string(s.PartCount) + " of the backup";
            }
            if (lastCalcCommand_ == CmdData)
                return "the calculator's next variable or the end of its transmission";
            break;
        default:
            break;
        }
    } else if (lastCommand_ == CmdCts) {
        return "the calculator to take the variable's data, after its clearance to send";
    } else if (lastCommand_ == CmdAck) {
        if (lastPcCommand_ == CmdVar) return "the calculator's answer to the variable header";
        if (lastPcCommand_ == CmdCts) return "the variable's data, after the clearance to send";
    }
    return "the calculator's next packet";
}

} // namespace quenbix::cli
