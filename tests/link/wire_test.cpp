// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cables/virtual_line.h"
#include "link/delay.h"
#include "link/link_state.h"
#include "link/port.h"
#include "link/wire.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The calculator's end of the virtual cable, moving bytes with the handshake.
struct EndpointPeer : LinePeer {
    LineEndpoint end;
    std::uint8_t Step(std::uint8_t pc) override { return end.Step(pc); }
};

std::vector<std::uint32_t> delaysSeen;
void RecordDelay(std::uint32_t iterations) {
    delaysSeen.push_back(iterations);
}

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
        delaysSeen.clear();
    }
    void TearDown() override { SetDelayObserver(nullptr); }
    Bytes Writes() const { return {line.Writes().begin(), line.Writes().end()}; }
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

// A held line (a slow link): the other end's change is shown only once its hold has passed, the
// PC's wait sleeps until then, and bytes still cross whole both ways.
TEST_F(WireFixture, AHeldLineShowsTheOtherEndsChangeOnlyAfterItsHold) {
    EndpointPeer calc;
    VirtualLine held{&calc};
    held.SetLineDelay(std::chrono::milliseconds(200));
    calc.end.Queue(0x01);
    const std::uint8_t released = kLine0In | kLine1In;
    EXPECT_EQ(held.In(s.InPort) & kLinesMask, released) << "the pull of the first bit is held";
    EXPECT_EQ(held.In(s.InPort) & kLinesMask, released);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(held.WaitForChange(std::chrono::seconds(5), -1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150))
        << "the wait sleeps through the hold";
    EXPECT_EQ(held.In(s.InPort) & kLinesMask, kLine1In) << "line 0 pulled: a 1 bit";

    line.SetLineDelay(std::chrono::microseconds(30));
    for (int v : {0x00, 0xA5, 0xFF}) {
        SendByte(s, host, static_cast<std::uint8_t>(v));
        ASSERT_EQ(peer.end.Received().size(), 1u);
        EXPECT_EQ(peer.end.Received().front(), v);
        peer.end.Received().clear();
        peer.end.Queue(static_cast<std::uint8_t>(v));
        EXPECT_EQ(GetByte(s, host), v);
    }
}

// Writes of one byte in which the first bit differs from the seven others: the PC's own
// pull (or acknowledge) for the first bit, then for the rest, each followed by a release.
Bytes FirstBitThenRest(std::uint8_t first, std::uint8_t rest) {
    Bytes w = {first, 3};
    for (int i = 0; i < 7; ++i)
        w.insert(w.end(), {rest, 3});
    return w;
}

TEST_F(WireFixture, SendingPutsTheLeastSignificantBitFirst) {
    struct Case {
        bool invert;
        std::uint8_t peerGets;
        std::uint8_t firstPull, restPull; // 2 pulls line 0, 1 pulls line 1
    } cases[] = {{false, 0x01, 2, 1}, {true, 0xFE, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invert ? "inverted" : "plain");
        s.InvertLines = c.invert;
        const std::size_t before = line.Writes().size();
        SendByte(s, host, 0x01);
        Bytes want = {3};
        const Bytes bits = FirstBitThenRest(c.firstPull, c.restPull);
        want.insert(want.end(), bits.begin(), bits.end());
        want.push_back(3);
        EXPECT_EQ(Bytes(line.Writes().begin() + static_cast<long>(before), line.Writes().end()),
                  want);
        ASSERT_EQ(peer.end.Received().size(), 1u);
        EXPECT_EQ(peer.end.Received().front(), c.peerGets);
        peer.end.Received().clear();
    }
}

TEST_F(WireFixture, ReceivingTakesTheFirstBitIntoBitZero) {
    // The other end sends 0x01: line 0 for the first bit, line 1 for the seven others. The PC
    // answers a 1 bit by pulling line 1 (writes 1) and a 0 bit by pulling line 0 (writes 2).
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "plain");
        s.InvertLines = invert;
        const std::size_t before = line.Writes().size();
        peer.end.Queue(0x01);
        EXPECT_EQ(GetByte(s, host), invert ? 0xFE : 0x01);
        Bytes want = FirstBitThenRest(1, 2);
        want.push_back(3);
        EXPECT_EQ(Bytes(line.Writes().begin() + static_cast<long>(before), line.Writes().end()),
                  want);
    }
}

TEST_F(WireFixture, SpeedSetsTheDelayIterationsAfterEachBitAndByte) {
    SetDelayObserver(RecordDelay);
    for (std::uint16_t speed : {0, 1, 7}) {
        SCOPED_TRACE(speed);
        s.Speed = speed;
        const std::uint32_t half = speed / 2u;

        delaysSeen.clear();
        SendByte(s, host, 0x5A);
        std::vector<std::uint32_t> want(8, speed);
        want.push_back(half);
        EXPECT_EQ(delaysSeen, want);

        // Receiving waits up to Speed port reads after each bit (no delay iterations), then
        // Speed / 2 iterations after the byte.
        delaysSeen.clear();
        peer.end.Queue(0xA5);
        EXPECT_EQ(GetByte(s, host), 0xA5);
        EXPECT_EQ(delaysSeen, std::vector<std::uint32_t>{half});
    }
}

// A cable whose input register follows a script whatever the PC writes, for exact control
// of what each wait sees. The last value holds for good; when it is first read, onHold runs
// (the other end stopping the transfer at that point).
class ScriptedLines : public PortBackend {
  public:
    explicit ScriptedLines(Bytes script) : script_(std::move(script)) {}
    void Out(std::uint16_t, std::uint8_t value) override { writes.push_back(value); }
    std::uint8_t In(std::uint16_t) override {
        ++reads;
        if (next_ + 1 < script_.size()) return script_[next_++];
        if (next_ + 1 == script_.size()) {
            ++next_;
            if (onHold) onHold();
        }
        return script_.back();
    }
    bool Instant() const override { return true; }
    std::string Name() const override { return "scripted"; }

    Bytes writes;
    long reads = 0;
    std::function<void()> onHold;

  private:
    Bytes script_;
    std::size_t next_ = 0;
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What SendByte reads for each of the first n bits of value when the receiver answers at once:
// both released, the pull seen, both low.
Bytes SendReads(int n, std::uint8_t value) {
    Bytes r;
    for (int i = 0; i < n; ++i)
        r = r + Bytes{0x30, static_cast<std::uint8_t>(((value >> i) & 1) ? 0x10 : 0x20), 0x00};
    return r;
}

// What GetByte reads for each of the first n bits of value: the sender's pull (line 0 for a 1
// bit), both low once the PC has answered, then only the PC's answer once the sender lets go.
Bytes GetReads(int n, std::uint8_t value) {
    Bytes r;
    for (int i = 0; i < n; ++i) {
        const bool one = (value >> i) & 1;
        r = r + Bytes{static_cast<std::uint8_t>(one ? 0x10 : 0x20), 0x00,
                      static_cast<std::uint8_t>(one ? 0x20 : 0x10)};
    }
    return r;
}

struct ScriptedWire : ::testing::Test {
    LinkState s;
    test::ScriptedHost host;
    void Attach(ScriptedLines& lines) {
        s.Port = &lines;
        s.Speed = 0;
        s.Transferring = 1;
        // Every wait here ends at its first read; one that goes on means the byte has gone
        // out of step with the script, and is stopped rather than left waiting for ever.
        host.onPump = [this] { StopTransfer(s); };
    }
};

TEST_F(ScriptedWire, BothLinesLowAtTheStartOfABitIsTakenAsZero) {
    ScriptedLines lines(Bytes{0x00, 0x10, 0x10} + GetReads(7, 0xFF));
    Attach(lines);
    EXPECT_EQ(GetByte(s, host), 0xFE);
    ASSERT_FALSE(lines.writes.empty());
    EXPECT_EQ(lines.writes.front(), 2); // the PC pulls line 0, as for any 0 bit
    EXPECT_EQ(s.Transferring, 1);
}

// After each received bit GetByte reads the lines up to Speed times, and no more once they
// read released. A wrong count would take the next bit's reads and garble the byte.
TEST_F(ScriptedWire, ReceivedBitDelayIsAtMostSpeedReadsAndEndsOnRelease) {
    struct Case {
        std::uint16_t speed;
        Bytes delayReads; // what the delay after each bit reads
    } cases[] = {{0, {}}, {1, {0x20}}, {5, {0x20, 0x10, 0x30}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Bytes script;
        for (int i = 0; i < 8; ++i)
            script = script + GetReads(1, (0xB4 >> i) & 1) + c.delayReads;
        ScriptedLines lines(script + Bytes{0x30});
        Attach(lines);
        s.Speed = c.speed;
        EXPECT_EQ(GetByte(s, host), 0xB4);
        EXPECT_EQ(lines.reads, static_cast<long>(8 * (3 + c.delayReads.size())));
    }
}

TEST_F(ScriptedWire, NotTransferringOnEntryOnlyReleasesTheLines) {
    ScriptedLines lines({0x30});
    Attach(lines);
    s.Transferring = 0;
    SendByte(s, host, 0x00);
    EXPECT_EQ(GetByte(s, host), 0xFF);
    EXPECT_EQ(lines.writes, (Bytes{3, 3}));
    EXPECT_EQ(lines.reads, 0);
    EXPECT_EQ(host.pumps, 0);
}

// Each wait of SendByte and GetByte held for good at one point of the byte, and the transfer
// stopped there, either by the Stop command from the event pump or by the other end. Sending
// 0x01 and receiving 0x01: the first bit differs from the others.
TEST(WireStop, AStopInEveryWaitEndsTheByteWithTheLinesReleased) {
    const Bytes sendRest = FirstBitThenRest(2, 1);
    const Bytes getRest = FirstBitThenRest(1, 2);
    const auto upTo = [](const Bytes& w, std::size_t n) {
        return Bytes(w.begin(), w.begin() + static_cast<long>(n));
    };
    struct Case {
        const char* where;
        bool send;
        Bytes script;
        Bytes writesBeforeStop;
    } cases[] = {
        {"send bit 0: both released", true, {0x20}, {3}},
        {"send bit 0: pull seen", true, {0x30, 0x30}, {3, 2}},
        {"send bit 0: answer", true, {0x30, 0x10, 0x10}, {3, 2}},
        {"send bit 1: both released", true, SendReads(1, 1) + Bytes{0x20},
         Bytes{3} + upTo(sendRest, 2)},
        {"send bit 7: answer", true, SendReads(7, 1) + Bytes{0x30, 0x20, 0x20},
         Bytes{3} + upTo(sendRest, 15)},
        {"send: answer of bit 7 let go", true, SendReads(8, 1) + Bytes{0x10}, Bytes{3} + sendRest},
        {"get bit 0: sender pulls", false, {0x30}, {}},
        {"get bit 0: sender sees the answer", false, {0x10, 0x10}, {1}},
        {"get bit 0: sender lets go", false, {0x10, 0x00, 0x00}, {1}},
        {"get bit 3: sender pulls", false, GetReads(3, 1) + Bytes{0x30}, upTo(getRest, 6)},
        {"get bit 7: sender lets go", false, GetReads(7, 1) + Bytes{0x20, 0x00, 0x00},
         upTo(getRest, 15)},
    };
    for (const Case& c : cases) {
        for (bool fromPump : {true, false}) {
            SCOPED_TRACE(std::string(c.where) + (fromPump ? ", Stop pressed" : ", other end"));
            LinkState st;
            test::ScriptedHost h;
            ScriptedLines lines(c.script);
            st.Port = &lines;
            st.Speed = 0;
            st.Transferring = 1;
            if (fromPump)
                h.onPump = [&st] { StopTransfer(st); };
            else
                lines.onHold = [&st] { st.Transferring = 0; };

            std::uint8_t got = 0;
            if (c.send)
                SendByte(st, h, 0x01);
            else
                got = GetByte(st, h);

            EXPECT_EQ(st.Transferring, 0);
            if (!c.send) {
                EXPECT_EQ(got, 0xFF);
            }
            // What the byte wrote up to the stop, the Stop command's release, the exit's release.
            Bytes want = c.writesBeforeStop;
            if (fromPump) want.push_back(3);
            want.push_back(3);
            EXPECT_EQ(lines.writes, want);
        }
    }
}

} // namespace
} // namespace quenbix
