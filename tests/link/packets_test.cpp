// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "link/wire.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The calculator's end: takes what the PC sends and, once it holds replyAfter bytes, queues
// its reply. A step budget ends a run that would otherwise wait for ever.
struct ReplyingPeer : LinePeer {
    LineEndpoint end;
    std::size_t replyAfter = SIZE_MAX;
    Bytes reply;
    LinkState* stopWhenStuck = nullptr;
    long stepsLeft = 200'000;

    std::uint8_t Step(std::uint8_t pc) override {
        const std::uint8_t drive = end.Step(pc);
        if (end.Received().size() >= replyAfter) {
            for (std::uint8_t b : reply)
                end.Queue(b);
            replyAfter = SIZE_MAX;
        }
        if (--stepsLeft == 0 && stopWhenStuck) stopWhenStuck->Transferring = 0;
        return drive;
    }
    Bytes Received() { return {end.Received().begin(), end.Received().end()}; }
};

struct PacketFixture : ::testing::Test {
    ReplyingPeer peer;
    VirtualLine line{&peer};
    LinkState s;
    test::ScriptedHost host;
    Meter meter{&host, 200};
    void SetUp() override {
        s.Port = &line;
        s.Speed = 0;
        s.MeterCtl = &meter;
        SelectPort(s);
        s.Transferring = 1;
        peer.stopWhenStuck = &s;
    }
    // Puts data at TransferBuf + 2 and frames it.
    void Frame(const Bytes& data) {
        std::copy(data.begin(), data.end(), s.TransferBuf.begin() + 2);
        ASSERT_TRUE(FrameTransferBuf(s, static_cast<std::uint16_t>(data.size())));
    }
};

TEST_F(PacketFixture, AckCarriesTheCalcTypeAndNoData) {
    SetCalcType(s, 3);
    SendAck(s, host);
    EXPECT_EQ(peer.Received(), (Bytes{0x03, 0x56, 0x00, 0x00}));
    EXPECT_EQ(s.Transferring, 1);
}

// The calculator answers at once: its first pull follows its release of the last
// acknowledge directly, and SendByte, waiting for that release, must still see it.
TEST_F(PacketFixture, EotWaitsForAFourByteReply) {
    SetCalcType(s, 8);
    peer.replyAfter = 4;
    peer.reply = {0x98, 0x56, 0x00, 0x00, 0x77};
    SendEot(s, host);
    EXPECT_EQ(peer.Received(), (Bytes{0x08, 0x92, 0x00, 0x00}));
    EXPECT_EQ(Bytes(s.ReplyBuf, s.ReplyBuf + 4), (Bytes{0x98, 0x56, 0x00, 0x00}));
    EXPECT_EQ(peer.end.PendingOut(), 1u); // the fifth byte is left to whoever reads next
    EXPECT_EQ(s.Transferring, 1);
}

TEST_F(PacketFixture, AStopDuringTheEotReplyLeaves0xFFInTheReply) {
    s.ReplyBuf[0] = 0x00;
    host.onPump = [this] {
        if (peer.end.Received().size() == 4) StopTransfer(s);
    };
    SendEot(s, host); // the calculator takes the packet and never answers
    EXPECT_EQ(peer.Received(), (Bytes{0x05, 0x92, 0x00, 0x00}));
    EXPECT_EQ(s.Transferring, 0);
    EXPECT_EQ(s.ReplyBuf[0], 0xFF);
    EXPECT_EQ(line.PcDriven(), 3);
}

TEST_F(PacketFixture, DataPacketIsFramedWithLengthAndChecksumLowByteFirst) {
    Frame({0x01, 0x02, 0xFF});
    EXPECT_EQ(s.Checksum, 0x0102);
    ASSERT_TRUE(SendTransferBuf(s, host, CmdData, 3, false));
    EXPECT_EQ(peer.Received(), (Bytes{0x05, CmdData, 0x03, 0x00, 0x01, 0x02, 0xFF, 0x02, 0x01}));
}

TEST_F(PacketFixture, ChecksumIsKeptModulo65536) {
    const Bytes data(300, 0xFF); // 76,500 = 0x12AD4
    Frame(data);
    EXPECT_EQ(s.Checksum, 0x2AD4);
    EXPECT_EQ(ChecksumOf(data.data(), data.size()), 0x2AD4);
    ASSERT_TRUE(SendTransferBuf(s, host, CmdVar, 300, false));
    const Bytes got = peer.Received();
    ASSERT_EQ(got.size(), 306u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x05, CmdVar, 0x2C, 0x01}));
    EXPECT_EQ(Bytes(got.end() - 2, got.end()), (Bytes{0xD4, 0x2A}));
}

// TransferBuf holds the largest packet a length field can announce, with its framing: no
// variable a calculator can hold is stopped by it.
TEST_F(PacketFixture, TheLargestPacketFitsTransferBuf) {
    EXPECT_TRUE(FrameTransferBuf(s, 0xFFFF));
    EXPECT_GE(s.TransferBuf.size(), 0xFFFFu + 4);
}

TEST_F(PacketFixture, ACountOfZeroOrLessMovesNothingAndReportsNoProgress) {
    line.KeepWrites(true);
    peer.end.Queue(0x42);
    std::uint8_t buf[4] = {1, 2, 3, 4};
    for (std::int32_t count : {0, -1}) {
        SendBlock(s, host, buf, count, true);
        GetBlock(s, host, buf, count, true);
        EXPECT_TRUE(GetBlockBounded(s, host, buf, sizeof buf, count, true));
    }
    EXPECT_TRUE(line.Writes().empty());
    EXPECT_EQ(peer.end.PendingOut(), 1u);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(host.meterPositions.empty());
    EXPECT_EQ(meter.LastTotal, 0);
}

TEST_F(PacketFixture, BlocksReportProgressFromZeroToCountLessOne) {
    const Bytes data = {9, 8, 7, 6};
    SendBlock(s, host, data.data(), 4, true);
    EXPECT_EQ(meter.LastCount, 3);
    EXPECT_EQ(meter.LastTotal, 4);
    EXPECT_EQ(host.meterPositions, (std::vector<int>{0, 40, 80, 120})); // ends at 3/5 of 200

    peer.end.Queue(0x11);
    std::uint8_t got = 0;
    GetBlock(s, host, &got, 1, true);
    EXPECT_EQ(got, 0x11);
    EXPECT_EQ(meter.LastCount, 0);
    EXPECT_EQ(meter.LastTotal, 1);
}

TEST_F(PacketFixture, BoundedReadDropsTheExcessAndStaysInStep) {
    for (std::uint8_t b : {1, 2, 3, 4, 5, 6, 0x7E})
        peer.end.Queue(b);
    std::uint8_t buf[5] = {0, 0, 0, 0, 0xEE};
    EXPECT_FALSE(GetBlockBounded(s, host, buf, 4, 6, false));
    EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{1, 2, 3, 4, 0xEE}));
    EXPECT_EQ(GetByte(s, host), 0x7E); // the next byte is the one after the dropped excess
    EXPECT_EQ(s.Transferring, 1);

    peer.end.Queue(0x33);
    EXPECT_TRUE(GetBlockBounded(s, host, buf, 4, 1, false));
    EXPECT_EQ(buf[0], 0x33);
}

TEST(MachineId, ReceivedIdsBecomeCalcTypesAndModelLabels) {
    struct Case {
        std::uint8_t received;
        std::uint8_t calcType;
        const char* label;
    } cases[] = {
        {0x82, 2, "TI82"},       {0x83, 3, "TI83"}, {0x85, 5, "TI85"},       {0x86, 6, "TI86"},
        {0x88, 8, "TI89,TI92+"}, {0x89, 9, "TI92"}, {0x98, 8, "TI89,TI92+"}, {0x81, 1, "TI81"},
        {0x8F, 0x0F, "TIxx"},    {0x90, 0, "TI80"}, {0xFF, 0x6F, "TIxx"},    {0x80, 0x80, "TIxx"},
        {0x04, 4, "TI84"},       {0x00, 0, "TI80"}, {0x0C, 12, "TIxx"},      {0x73, 0x23, "TI83+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        LinkState s;
        test::ScriptedHost host;
        EXPECT_EQ(NormaliseMachineId(c.received), c.calcType);
        AdoptMachineId(s, c.received);
        EXPECT_EQ(s.CalcType, c.calcType);
        ShowCalcType(s, host);
        EXPECT_EQ(host.modelLabels, std::vector<std::string>{c.label});
    }
}

// A calculator slow to let go of its acknowledge of the last bit, answering a packet at once.
// SendByte waits for that release before it returns. Without the wait, GetByte would find the
// acknowledge line still low, take it for the first bit of the reply and answer it by pulling
// the other line; the calculator, waiting for that line to be released before it lets go,
// never does, and the reply never comes (the step budget then stops the transfer, and the
// test fails on Transferring and on the bytes read).
TEST_F(PacketFixture, AReplyReadAtOnceAfterAPacketIsReadRight) {
    for (unsigned latency : {2u, 4u, 32u}) {
        SCOPED_TRACE(latency);
        s.Transferring = 1;
        peer.stepsLeft = 200'000;
        peer.end.Reset();
        peer.end.SetLatency(latency);
        peer.end.Received().clear();
        peer.replyAfter = 4;
        peer.reply = {0x85, 0x56, 0x00, 0x00};
        std::fill(s.HeaderBuf, s.HeaderBuf + 4, 0);
        SendAck(s, host);
        GetBlock(s, host, s.HeaderBuf, 4, false);
        EXPECT_EQ(s.Transferring, 1);
        EXPECT_EQ(peer.Received(), (Bytes{0x05, 0x56, 0x00, 0x00}));
        EXPECT_EQ(Bytes(s.HeaderBuf, s.HeaderBuf + 4), (Bytes{0x85, 0x56, 0x00, 0x00}));
    }
}

} // namespace
} // namespace quenbix
