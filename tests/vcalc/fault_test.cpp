// SPDX-License-Identifier: GPL-3.0-or-later
// Faults on demand, each seen where it matters: on the wire, at the PC's end.
#include "vcalc/vcalc_fixture.h"

namespace quenbix::vcalc::test {
namespace {

// Stops the PC's transfer once the calculator has been given this many accesses to answer.
void StopAfterAccesses(PcSide& pc, long accesses) {
    pc.host.onPump = [&pc, accesses] {
        if (pc.recorder.accesses > accesses) StopTransfer(pc.s);
    };
}

TEST(Faults, NeverAnswerTakesNoPartInTheHandshake) {
    PcSide pc(Model::Ti85);
    pc.calc.InjectFault(Fault::NeverAnswer);
    StopAfterAccesses(pc, 20000);
    SendByte(pc.s, pc.host, 0x55);
    EXPECT_FALSE(pc.s.Transferring);
    EXPECT_GT(pc.recorder.accesses, 20000);
    EXPECT_EQ(pc.recorder.drives, (Bytes{3})); // never pulled a line
    EXPECT_TRUE(pc.calc.Log().empty());
}

TEST(Faults, StopMidByteFreezesAfterFourBits) {
    PcSide pc(Model::Ti83);
    pc.calc.SetTimeout(std::chrono::milliseconds{0});
    pc.calc.Memory().push_back(SampleVariable(Model::Ti83, "A", 1));
    pc.calc.InjectFault(Fault::StopMidByte);
    pc.calc.SendVariables();
    StopAfterAccesses(pc, 20000);
    EXPECT_EQ(GetByte(pc.s, pc.host), 0xFF);
    EXPECT_FALSE(pc.s.Transferring);
    EXPECT_EQ(pc.recorder.PullsFromReleased(), 4);
    EXPECT_EQ(pc.recorder.drives.back(), 3);
}

TEST(Faults, OversizedHeaderAndDataAreSentWhole) {
    PcSide pc(Model::Ti86);
    pc.calc.Memory().push_back(SampleVariable(Model::Ti86, "A", 1));
    pc.calc.InjectFault(Fault::OversizedLength);
    pc.calc.SendVariables();
    const ReadPacket var = pc.Read(true);
    EXPECT_EQ(var.cmd, CmdVar);
    EXPECT_EQ(var.length, 300);
    EXPECT_GT(var.length, kHeaderBufSize);
    EXPECT_TRUE(var.ChecksumRight());
    SendAck(pc.s, pc.host);
    pc.calc.InjectFault(Fault::OversizedData);
    pc.SendShort(CmdCts);
    pc.Read(false);
    const ReadPacket data = pc.Read(true);
    EXPECT_EQ(data.length, 0xFFFF); // the largest a length field can announce
    EXPECT_TRUE(data.ChecksumRight());
    SendAck(pc.s, pc.host);
    EXPECT_EQ(pc.Read(false).cmd, CmdEot);
}

TEST(Faults, UnsafeNameOnTheWire) {
    for (Model m : {Model::Ti82, Model::Ti85, Model::Ti89}) {
        PcSide pc(m);
        pc.calc.Memory().push_back(SampleVariable(m, "A", 1));
        pc.calc.InjectFault(Fault::UnsafeName);
        pc.calc.SendVariables();
        const ReadPacket var = pc.Read(true);
        EXPECT_TRUE(var.ChecksumRight());
        const Variable sent = DecodeVariable(m, var.data, {});
        const std::string full = sent.folder + sent.name;
        EXPECT_NE(full.find('/'), std::string::npos) << ModelName(m);
        EXPECT_NE(full.find(".."), std::string::npos) << ModelName(m);
        EXPECT_NE(full.find('\x01'), std::string::npos) << ModelName(m);
        EXPECT_EQ(sent.type, pc.calc.Memory()[0].type);
    }
}

TEST(Faults, WrongChecksumOnDataPackets) {
    PcSide pc(Model::Ti82);
    pc.calc.InjectFault(Fault::WrongChecksum);
    pc.SendShort(CmdScreen);
    pc.Read(false);
    const ReadPacket image = pc.Read(true);
    EXPECT_EQ(image.data, pc.calc.Screen());
    EXPECT_FALSE(image.ChecksumRight());
    SendAck(pc.s, pc.host);
    pc.calc.InjectFault(Fault::None);
    pc.SendShort(CmdScreen);
    pc.Read(false);
    EXPECT_TRUE(pc.Read(true).ChecksumRight());
}

TEST(Faults, GarbageInsteadOfTheNextPacket) {
    PcSide pc(Model::Ti83);
    pc.calc.InjectFault(Fault::Garbage);
    pc.SendShort(CmdScreen);
    Bytes got(4);
    GetBlock(pc.s, pc.host, got.data(), 4, false);
    ASSERT_EQ(pc.calc.Log().size(), 3u); // the request, the garbage, the screen
    EXPECT_EQ(got, pc.calc.Log()[1].bytes);
    EXPECT_NE(got[1], CmdAck);
    // Only that packet: the screen follows as usual.
    const ReadPacket image = pc.Read(true);
    EXPECT_EQ(image.cmd, CmdData);
    EXPECT_TRUE(image.ChecksumRight());
}

// Its time-out runs on its own clock: the PC only looks at the lines and never answers the
// bit the calculator has begun, first by polling, then by waiting on the line.
TEST(TimeOut, GivesUpAnUnansweredBitAfterItsTimeAndGoesBackToIdle) {
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "the PC waits on the line" : "the PC polls");
        PcSide pc(Model::Ti85);
        pc.calc.Memory().push_back(SampleVariable(Model::Ti85, "A", 1));
        pc.calc.SendVariables();
        for (int i = 0; i < 3000; ++i)
            PortIn(pc.s, pc.s.InPort);
        ASSERT_NE(pc.line.PeerDriven(), 3);
        if (waiting) {
            while (pc.calc.TimeOuts() == 0 && pc.clock.Slept() < std::chrono::seconds(10))
                pc.line.WaitForChange(std::chrono::milliseconds(4), -1);
            // Slept until the time-out and not a moment past it.
            EXPECT_EQ(pc.clock.Slept(), VirtualCalculator::kDefaultTimeout);
            PortIn(pc.s, pc.s.InPort); // the PC's read after waking
        } else {
            pc.clock.Advance(VirtualCalculator::kDefaultTimeout - std::chrono::milliseconds(1));
            for (int i = 0; i < 3000; ++i)
                PortIn(pc.s, pc.s.InPort);
            EXPECT_NE(pc.line.PeerDriven(), 3);
            EXPECT_EQ(pc.calc.TimeOuts(), 0);
            pc.clock.Advance(std::chrono::milliseconds(1));
            for (int i = 0; i < 3000; ++i)
                PortIn(pc.s, pc.s.InPort);
        }
        EXPECT_EQ(pc.line.PeerDriven(), 3);
        EXPECT_TRUE(pc.calc.Idle());
        EXPECT_EQ(pc.calc.TimeOuts(), 1);
        // Back on its receive screen: it takes a variable again.
        pc.SendPacket(CmdVar, SampleVariable(Model::Ti85, "B", 1).header);
        EXPECT_EQ(pc.Read(false).cmd, CmdAck);
        EXPECT_EQ(pc.Read(false).cmd, CmdCts);
    }
}

// A calculator that stays as it is lets the PC's wait sleep: every poll after the first
// follows a sleep on its clock, where before each wait spun on the port.
TEST(TimeOut, APcWaitingOnACalculatorThatCannotMoveSleeps) {
    PcSide pc(Model::Ti85);
    pc.calc.InjectFault(Fault::NeverAnswer);
    pc.host.onPump = [&pc] {
        if (pc.clock.Slept() >= std::chrono::seconds(1)) StopTransfer(pc.s);
    };
    SendByte(pc.s, pc.host, 0x55);
    EXPECT_FALSE(pc.s.Transferring);
    EXPECT_GT(pc.clock.Sleeps(), 0);
    // The few accesses of the byte's start and end are not waits.
    EXPECT_LE(pc.recorder.accesses, pc.clock.Sleeps() + 8);
}

} // namespace
} // namespace quenbix::vcalc::test
