// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's end of the raw and virtual packets: the buffer size, acknowledgements, frames cut
// anyhow by the bulk transfers, and every way the calculator can lie, stall or vanish.
#include <gtest/gtest.h>

#include "dusb/bytes.h"
#include "dusb/scripted_pipe.h"
#include "dusb/session.h"
#include "dusb/variable_packets.h"
#include "link/link_state.h"
#include "support/scripted_host.h"

namespace quenbix::dusb {
namespace {

using test::Concat;
using test::Hex;

const auto kAck = Hex("00 00 00 02 05 E0 00");
const auto kAllocate250 = Hex("00 00 00 04 02 00 00 00 FA");

class DusbSession : public ::testing::Test {
  protected:
    DusbSession() { s.Transferring = 1; }
    Session Make(std::chrono::milliseconds wait = std::chrono::milliseconds{200}) {
        return Session(pipe, s, host, wait);
    }
    LinkState s;
    test::ScriptedHost host;
    test::ScriptedPipe pipe;
};

TEST_F(DusbSession, SetUpAndVersionRequestGoAsInTheNotes) {
    pipe.Queue(kAllocate250);
    pipe.Queue(kAck);
    pipe.Queue(Hex("00 00 00 0A 04 00 00 00 04 00 12 00 00 07 D0"));
    pipe.Queue(kAck);
    pipe.Queue(Hex("00 00 00 0A 04 00 00 00 04 BB 00 00 01 D4 C0")); // a delay, then the answer
    pipe.Queue(Hex("00 00 00 11 04 00 00 00 0B 00 08 00 01 00 0B 00 00 04 00 02 2B 00"));
    Session session = Make();
    ASSERT_TRUE(session.Negotiate());
    EXPECT_EQ(session.bufferSize(), 250u);
    ASSERT_TRUE(session.Send(VirtualType::SetMode, EncodeSetMode(Mode::Normal)));
    VirtualPacket p;
    ASSERT_TRUE(session.Expect(VirtualType::ModeAcknowledgement, p, "the mode acknowledgement"));
    ASSERT_TRUE(session.Send(VirtualType::ParameterRequest, Hex("00 01 00 0B")));
    ASSERT_TRUE(session.Expect(VirtualType::ParameterData, p, "the OS version"));
    EXPECT_EQ(p.data, Hex("00 01 00 0B 00 00 04 00 02 2B 00"));
    // Every byte the PC put on the wire: the notes' examples A and B, the delay acknowledged.
    const std::vector<std::vector<std::uint8_t>> expected = {
        Hex("00 00 00 04 01 00 00 04 00"),
        Hex("00 00 00 10 04 00 00 00 0A 00 01 00 03 00 01 00 00 00 00 07 D0"),
        kAck,
        Hex("00 00 00 0A 04 00 00 00 04 00 07 00 01 00 0B"),
        kAck,
        kAck,
    };
    EXPECT_EQ(pipe.sent, expected);
}

TEST_F(DusbSession, FramesCutTheTitaniumWayOrJoinedAreTakenWhole) {
    // A 1028-byte frame: its header alone, then 256-byte pieces; then two frames in one transfer.
    std::vector<std::uint8_t> body(1200);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>(i * 7);
    const auto frames = SplitVirtual(0x000D, body, 1023);
    ASSERT_EQ(frames.size(), 2u);
    pipe.Queue(Hex("00 00 00 04 02 00 00 03 FF"));
    pipe.Queue({frames[0].begin(), frames[0].begin() + 5});
    for (std::size_t at = 5; at < frames[0].size(); at += 256)
        pipe.Queue({frames[0].begin() + static_cast<long>(at),
                    frames[0].begin() + static_cast<long>(std::min(at + 256, frames[0].size()))});
    pipe.Queue(Concat({frames[1], Hex("00 00 00 06 04 00 00 00 00 DD 00")}));
    Session session = Make();
    ASSERT_TRUE(session.Negotiate());
    VirtualPacket p;
    ASSERT_TRUE(session.Expect(VirtualType::VariableContents, p, "the variable's contents"));
    EXPECT_EQ(p.data, body);
    ASSERT_TRUE(session.Expect(VirtualType::EndOfTransmission, p, "the end"));
    EXPECT_EQ(pipe.sent.size(), 4u); // the request, then one acknowledgement per frame
}

TEST_F(DusbSession, SendsChunksOfTheAgreedSizeEachAcknowledged) {
    pipe.Queue(kAllocate250);
    for (int i = 0; i < 3; ++i)
        pipe.Queue(kAck);
    Session session = Make();
    ASSERT_TRUE(session.Negotiate());
    ASSERT_TRUE(session.Send(VirtualType::VariableContents, std::vector<std::uint8_t>(600, 0x55)));
    ASSERT_EQ(pipe.sent.size(), 4u);
    EXPECT_EQ(pipe.sent[1].size(), 255u);
    EXPECT_EQ(pipe.sent[1][4], 3);
    EXPECT_EQ(pipe.sent[3].size(), 5u + 606 - 500);
    EXPECT_EQ(pipe.sent[3][4], 4);

    // The TI-89 Titanium's 1023: the PC sends 1018 at most.
    test::ScriptedPipe titanium;
    titanium.Queue(Hex("00 00 00 04 02 00 00 03 FF"));
    titanium.Queue(kAck);
    titanium.Queue(kAck);
    Session t(titanium, s, host, std::chrono::milliseconds{200});
    ASSERT_TRUE(t.Negotiate());
    ASSERT_TRUE(t.Send(VirtualType::VariableContents, std::vector<std::uint8_t>(1100, 1)));
    EXPECT_EQ(titanium.sent[1].size(), 5u + 1018);
}

struct Fault {
    using In = test::ScriptedPipe::In;
    const char* name;
    std::vector<In> reads; // after the allocation of 250
    Outcome outcome;
    const char* message; // a part of the message
};

TEST_F(DusbSession, EveryLieOrStallEndsWithAMessageNamingWhatWasAwaited) {
    using In = test::ScriptedPipe::In;
    const Fault faults[] = {
        {"silent",
         {},
         Outcome::NoAnswer,
         "No answer from the calculator within 0.2 s: Quenbix awaited the OS version."},
        {"too large",
         {In{PipeResult::Ok, Hex("00 00 01 00 03")}},
         Outcome::Protocol,
         "virtual data of 256 data bytes, more than the 250 agreed while Quenbix awaited the OS "
         "version"},
        {"wrong raw type",
         {In{PipeResult::Ok, Hex("00 00 00 02 05 E0 00")}},
         Outcome::Protocol,
         "data acknowledgement while Quenbix awaited the OS version"},
        {"error code",
         {In{PipeResult::Ok, Hex("00 00 00 08 04 00 00 00 02 EE 00 00 22")}},
         Outcome::CalcError,
         "error 0022, invalid parameter or data) while Quenbix awaited the OS"},
        {"wrong virtual type",
         {In{PipeResult::Ok, Hex("00 00 00 06 04 00 00 00 00 DD 00")}},
         Outcome::Protocol,
         "sent an end of transmission (0 bytes) while Quenbix awaited the OS"},
        {"unplugged mid-packet",
         {In{PipeResult::Ok, Hex("00 00 00 20 03 00")}, In{PipeResult::Unplugged, {}}},
         Outcome::Unplugged,
         "unplugged (while Quenbix awaited the OS version)"},
        {"half a frame then silence",
         {In{PipeResult::Ok, Hex("00 00 00 20 03 00")}},
         Outcome::NoAnswer,
         "awaited the OS version"},
        {"delays for ever",
         {In{PipeResult::Ok, Hex("00 00 00 0A 04 00 00 00 04 BB 00 00 00 00 01")},
          In{PipeResult::Ok, Hex("00 00 00 0A 04 00 00 00 04 BB 00 00 00 00 01")}},
         Outcome::NoAnswer,
         "awaited the OS version"},
    };
    for (const Fault& f : faults) {
        test::ScriptedPipe p;
        p.Queue(kAllocate250);
        p.Queue(kAck);
        for (const In& in : f.reads)
            p.reads.push_back(in);
        Session session(p, s, host, std::chrono::milliseconds{200});
        ASSERT_TRUE(session.Negotiate()) << f.name;
        ASSERT_TRUE(session.Send(VirtualType::ParameterRequest, Hex("00 01 00 0B"))) << f.name;
        VirtualPacket got;
        EXPECT_FALSE(session.Expect(VirtualType::ParameterData, got, "the OS version")) << f.name;
        EXPECT_EQ(session.outcome(), f.outcome) << f.name;
        EXPECT_NE(session.message().find(f.message), std::string::npos)
            << f.name << ": " << session.message();
    }
}

TEST_F(DusbSession, BadAllocationsAndAcknowledgementsAreRefused) {
    struct Case {
        std::vector<std::uint8_t> answer;
        const char* message;
    } cases[] = {
        {Hex("00 00 00 04 02 00 00 08 00"), "buffer of 2048 bytes; it must be from 6 to the 1024"},
        {Hex("00 00 00 04 02 00 00 00 00"), "buffer of 0 bytes"},
        {Hex("00 00 00 02 05 E0 00"), "data acknowledgement of 2 bytes while Quenbix awaited the "
                                      "buffer size allocation"},
    };
    for (const Case& c : cases) {
        test::ScriptedPipe p;
        p.Queue(c.answer);
        Session session(p, s, host, std::chrono::milliseconds{200});
        EXPECT_FALSE(session.Negotiate());
        EXPECT_NE(session.message().find(c.message), std::string::npos) << session.message();
    }
    // An acknowledgement of another value: the calculator did not take the packet.
    pipe.Queue(kAllocate250);
    pipe.Queue(Hex("00 00 00 02 05 E0 01"));
    Session session = Make();
    ASSERT_TRUE(session.Negotiate());
    EXPECT_FALSE(session.Send(VirtualType::SetMode, EncodeSetMode(Mode::Normal)));
    EXPECT_EQ(session.outcome(), Outcome::Protocol);
}

TEST_F(DusbSession, StopEndsAWaitAtOnce) {
    pipe.Queue(kAllocate250);
    Session session = Make(std::chrono::milliseconds{60000});
    ASSERT_TRUE(session.Negotiate());
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps == 3) s.Transferring = 0;
    };
    const auto start = std::chrono::steady_clock::now();
    VirtualPacket p;
    EXPECT_FALSE(session.Receive(p, "anything"));
    EXPECT_EQ(session.outcome(), Outcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{5});
}

} // namespace
} // namespace quenbix::dusb
