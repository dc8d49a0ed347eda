#include <gtest/gtest.h>

#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "link/virtual_line.h"
#include "link/wire.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

// The calculator's end of the virtual cable, moving bytes with the handshake.
struct EndpointPeer : LinePeer {
    LineEndpoint end;
    std::uint8_t Step(std::uint8_t pc) override { return end.Step(pc); }
};

struct WireFixture : ::testing::Test {
    EndpointPeer peer;
    VirtualLine line{&peer};
    LinkState s;
    test::ScriptedHost host;
    void SetUp() override {
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        line.KeepWrites(true);
    }
};

TEST_F(WireFixture, ByteSentArrivesAtTheOtherEnd) {
    for (int v : {0x00, 0x01, 0x80, 0xA5, 0xFF}) {
        SendByte(s, host, static_cast<std::uint8_t>(v));
        ASSERT_EQ(peer.end.Received().size(), 1u);
        EXPECT_EQ(peer.end.Received().front(), v);
        peer.end.Received().clear();
    }
    EXPECT_EQ(line.PcDriven(), 3);
}

TEST_F(WireFixture, ByteFromTheOtherEndIsReceived) {
    for (int v : {0x00, 0x01, 0x80, 0x5A, 0xFF}) {
        peer.end.Queue(static_cast<std::uint8_t>(v));
        EXPECT_EQ(GetByte(s, host), v);
        EXPECT_FALSE(peer.end.Sending());
    }
    EXPECT_EQ(line.PcDriven(), 3);
}

} // namespace
} // namespace quenbix
