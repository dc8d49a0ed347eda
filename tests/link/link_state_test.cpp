// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

// Records every register write with its address.
class RecordingPort : public PortBackend {
  public:
    void Out(std::uint16_t address, std::uint8_t value) override {
        writes.emplace_back(address, value);
    }
    std::uint8_t In(std::uint16_t) override { return kLinesMask; }
    std::string Name() const override { return "recording"; }
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

TEST(LinkState, StartValues) {
    LinkState s;
    EXPECT_EQ(s.Speed, 500);
    EXPECT_EQ(s.PortNum, 0);
    EXPECT_EQ(s.CalcType, 5);
    EXPECT_EQ(s.PartCount, 1);
    EXPECT_STREQ(s.Ti89Folder, "main");
    EXPECT_EQ(s.TransferBuf.size(), 65539u); // any packet a 16-bit length announces
    for (std::int16_t flag :
         {s.Transferring, s.ClickSend, s.InvertLines, s.Ti86Backup, s.Ti89ClipSS, s.Ti89SendFold,
          s.Ti89MenuOnly, s.Ti89Save92, s.Ti89ToFold})
        EXPECT_EQ(flag, 0);

    test::ScriptedHost host;
    ShowCalcType(s, host);
    EXPECT_EQ(host.modelLabels, std::vector<std::string>{"TI85"});
}

TEST(SelectPort, DerivesTheRegistersAndReleasesTheLines) {
    struct Case {
        int portNum;
        std::uint16_t out, in;
        int selected; // PortNum afterwards
    } cases[] = {
        {0, 0x378, 0x379, 0},
        {1, 0x278, 0x279, 1},
        {2, 0x3BC, 0x3BD, 2},
        {3, 0x2BC, 0x2BD, 3},
        {4, 0x3FC, 0x3FE, 4},
        {5, 0x2FC, 0x2FE, 5},
        {6, 0x3EC, 0x3EE, 6},
        {7, 0x2EC, 0x2EE, 7},
        // Outside the table (a hand-edited settings file): port 0, never past the table.
        {-1, 0x378, 0x379, 0},
        {8, 0x378, 0x379, 0},
        {300, 0x378, 0x379, 0},
        {-32768, 0x378, 0x379, 0},
        {32767, 0x378, 0x379, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portNum);
        RecordingPort port;
        LinkState s;
        s.Port = &port;
        s.PortNum = static_cast<std::int16_t>(c.portNum);
        SelectPort(s);
        EXPECT_EQ(s.OutPort, c.out);
        EXPECT_EQ(s.InPort, c.in);
        EXPECT_EQ(s.PortNum, c.selected);
        EXPECT_EQ(port.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{c.out, 3}}));
    }
}

TEST(StopTransfer, ClearsTheFlagAndReleasesTheLines) {
    RecordingPort port;
    LinkState s;
    s.Port = &port;
    s.PortNum = 4;
    SelectPort(s);
    s.Transferring = 1;
    StopTransfer(s);
    EXPECT_EQ(s.Transferring, 0);
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes.back(), (std::pair<std::uint16_t, std::uint8_t>{0x3FC, 3}));
}

} // namespace
} // namespace quenbix
