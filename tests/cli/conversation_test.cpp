// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <numeric>

#include "cli/conversation.h"
#include "link/link_state.h"
#include "link/packets.h"

namespace quenbix::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet as it goes over the cable: machine ID, command, length, then the data and its
// checksum for the commands that carry data.
Bytes Packet(std::uint8_t command, const Bytes& data = {}) {
    Bytes p = {0x85, command, static_cast<std::uint8_t>(data.size()),
               static_cast<std::uint8_t>(data.size() >> 8)};
    if (data.empty()) return p;
    p.insert(p.end(), data.begin(), data.end());
    const unsigned sum = std::accumulate(data.begin(), data.end(), 0u);
    p.push_back(static_cast<std::uint8_t>(sum));
    p.push_back(static_cast<std::uint8_t>(sum >> 8));
    return p;
}

struct Step {
    bool fromPc;
    Bytes bytes;
};

const Bytes kHeader = {0x01, 0x00, 0x00, 0x01, 'A'};
const Bytes kData = {0x01, 0x00, 0x07};

Step Pc(std::uint8_t command, const Bytes& data = {}) {
    return {true, Packet(command, data)};
}
Step Calc(std::uint8_t command, const Bytes& data = {}) {
    return {false, Packet(command, data)};
}
// The first n bytes of a packet: one cut short where the other side stopped.
Step Cut(Step step, std::size_t n) {
    step.bytes.resize(n);
    return step;
}

TEST(Conversation, SaysWhatIsAwaited) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int partCount;
        std::string awaited;
        bool heard;
    };
    const Case cases[] = {
        {"nothing moved yet", {}, 1, "FIRST", false},
        {"header sent, no answer",
         {Pc(CmdVar, kHeader)},
         1,
         "the calculator's answer to the variable header",
         false},
        {"header acknowledged, no clearance",
         {Pc(CmdVar, kHeader), Calc(CmdAck)},
         1,
         "the calculator's answer to the variable header",
         true},
        {"data stuck in the middle",
         {Pc(CmdVar, kHeader), Calc(CmdAck), Calc(CmdCts), Pc(CmdAck), Cut(Pc(CmdData, kData), 5)},
         1,
         "the calculator to take the PC's DATA packet (5 of 9 bytes taken)",
         true},
        {"clearance given to the calculator",
         {Calc(CmdVar, kHeader), Pc(CmdAck), Pc(CmdCts)},
         1,
         "the variable's data, after the clearance to send",
         true},
        {"a backup's second part",
         {Calc(CmdVar, kHeader), Pc(CmdAck), Pc(CmdCts), Calc(CmdAck), Calc(CmdData, kData),
          Pc(CmdAck)},
         3,
         "part 2 of 3 of the backup",
         true},
        {"after a variable's only part",
         {Calc(CmdVar, kHeader), Pc(CmdAck), Pc(CmdCts), Calc(CmdAck), Calc(CmdData, kData),
          Pc(CmdAck)},
         1,
         "the calculator's next variable or the end of its transmission",
         true},
        {"the calculator's data cut short",
         {Calc(CmdVar, kHeader), Pc(CmdAck), Pc(CmdCts), Calc(CmdAck),
          Cut(Calc(CmdData, kData), 6)},
         1,
         "the rest of the calculator's DATA packet (6 of 9 bytes came)",
         true},
        {"screen requested",
         {Pc(CmdScreen)},
         1,
         "the calculator's screen, after the screen request",
         false},
        {"end of transmission sent",
         {Pc(CmdVar, kHeader), Calc(CmdAck), Calc(CmdCts), Pc(CmdAck), Pc(CmdData, kData),
          Calc(CmdAck), Pc(CmdEot)},
         1,
         "the calculator's acknowledge of the end of the transmission",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conversation conversation;
        for (const Step& step : c.steps) {
            for (std::uint8_t b : step.bytes)
                step.fromPc ? conversation.ByteSent(b) : conversation.ByteReceived(b);
        }
        LinkState s;
        s.PartCount = static_cast<std::int16_t>(c.partCount);
        EXPECT_EQ(conversation.Awaited(s, "FIRST"), c.awaited);
        EXPECT_EQ(conversation.Heard(), c.heard);
    }
}

} // namespace
} // namespace quenbix::cli
