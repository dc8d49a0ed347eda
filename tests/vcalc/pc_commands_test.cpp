// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator against the PC's own commands, as the command-line tool and the
// desktop program use it: receive, receive group, send and screen shot.
#include <filesystem>
#include <unistd.h>

#include "support/temp_dir.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"
#include "transfer/send.h"
#include "vcalc/vcalc_fixture.h"

namespace quenbix::vcalc::test {
namespace {

using quenbix::test::ReadFileBytes;
using quenbix::test::TempDir;
using quenbix::test::WriteFileBytes;

// What the command-line tool does: load a file, send it when the PC receives; and the PC sends
// a file, the memory is dumped. Either way the file comes back byte for byte.
TEST(PcCommands, SendAndReceiveGiveTheFileBack) {
    for (Model m : {Model::Ti85, Model::Ti89}) {
        TempDir dir;
        const Bytes file = m == Model::Ti85 ? Ti85File() : Ti89File("abc");
        const std::string received = m == Model::Ti85 ? "ABC.85N" : "abc.89S";
        WriteFileBytes("original", file);
        {
            PcSide pc(m);
            std::string error;
            ASSERT_TRUE(pc.calc.LoadFile("original", error)) << error;
            pc.calc.SendVariables();
            HandleReceive(pc.s, pc.host);
            EXPECT_EQ(ReadFileBytes(received), file) << ModelName(m);
            EXPECT_TRUE(pc.calc.Idle());
            EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
        }
        {
            PcSide pc(m);
            std::snprintf(pc.s.FileName, sizeof pc.s.FileName, "original");
            pc.s.PartCount = 1;
            SendFile(pc.s, pc.host);
            ASSERT_TRUE(pc.s.Transferring);
            EndOfBatch(pc.s, pc.host, EndRule::SingleFile);
            EXPECT_TRUE(pc.calc.Idle());
            EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
            std::filesystem::create_directory("out");
            std::string error;
            const auto written = pc.calc.DumpTo("out", error);
            ASSERT_EQ(written.size(), 1u) << error;
            EXPECT_EQ(ReadFileBytes(written[0]), file) << ModelName(m);
        }
    }
}

TEST(PcCommands, ReceiveGroupTakesTheWholeTransmission) {
    TempDir dir;
    PcSide pc(Model::Ti86);
    pc.calc.Memory() = {SampleVariable(Model::Ti86, "A", 1), SampleVariable(Model::Ti86, "B", 2)};
    pc.calc.SendVariables();
    pc.host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(pc.s, pc.host);
    std::vector<files::Ti8xEntryData> entries;
    for (const Variable& v : pc.calc.Memory())
        entries.push_back({v.header, v.parts});
    EXPECT_EQ(ReadFileBytes("grp.86G"), files::WriteTi8xFile(6, entries));
    EXPECT_TRUE(pc.calc.Idle());
    EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
}

TEST(PcCommands, ScreenShotGetsTheScreen) {
    for (Model m : {Model::Ti83, Model::Ti92Plus}) {
        PcSide pc(m);
        SetCalcType(pc.s, 5); // the PC learns the model from the reply
        HandleScreenShot(pc.s, pc.host);
        ASSERT_EQ(pc.host.screens.size(), 1u) << pc.host.LastStatus();
        const ScreenBitmap& shot = pc.host.screens[0];
        EXPECT_EQ(shot.bytesPerRow * shot.height, ScreenBytes(m));
        for (std::size_t i = 0; i < shot.bits.size(); ++i) {
            ASSERT_EQ(shot.bits[i], static_cast<std::uint8_t>(~pc.calc.Screen()[i])) << i;
        }
        EXPECT_EQ(pc.host.LastStatus(), "Screen copied to clipboard. Ready.");
        EXPECT_TRUE(pc.calc.Idle());
    }
}

} // namespace
} // namespace quenbix::vcalc::test

namespace quenbix::vcalc::test {
namespace {

using quenbix::test::TempDir;
using quenbix::test::WriteFileBytes;

// The virtual calculator behaves as the real one: a TI-86 backup of three parts is stored (a
// fourth part, when sent, joins it), a variable of another model is refused with a skip, and
// what it could not complete is among its protocol errors.
TEST(PcCommands, WhatTheCalculatorTakesOrRefusesIsTrue) {
    TempDir dir;
    const Bytes header = {0x10, 0x00, 0x1D, 0x20, 0x00, 0x30, 0x00, 0x00, 0x80};
    const std::vector<Bytes> parts = {Bytes(16, 1), Bytes(32, 2), Bytes(48, 3), Bytes(8, 4)};
    for (bool four : {false, true}) {
        const files::Ti8xEntryData entry{
            header, four ? parts : std::vector<Bytes>(parts.begin(), parts.begin() + 3)};
        WriteFileBytes("bk.86b", files::WriteTi8xFile(6, std::span(&entry, 1)));
        PcSide pc(Model::Ti86);
        pc.s.Ti86Backup = four ? 1 : 0;
        std::snprintf(pc.s.FileName, sizeof pc.s.FileName, "bk.86b");
        pc.s.PartCount = 1;
        SendFile(pc.s, pc.host);
        EndOfBatch(pc.s, pc.host, EndRule::SingleFile);
        pc.calc.EndSession();
        ASSERT_EQ(pc.calc.Memory().size(), 1u) << four;
        EXPECT_EQ(pc.calc.Memory()[0].parts, entry.blocks) << four;
        EXPECT_TRUE(pc.calc.ProtocolErrors().empty()) << four;
    }

    WriteFileBytes("a.86n",
                   files::WriteTi8xFile(6, std::vector<files::Ti8xEntryData>{
                                               {BuildVarHeader(Model::Ti86, 1, 0, "A"), {{7}}}}));
    PcSide pc(Model::Ti85);
    std::snprintf(pc.s.FileName, sizeof pc.s.FileName, "a.86n");
    pc.s.PartCount = 1;
    SendFile(pc.s, pc.host);
    EXPECT_TRUE(pc.calc.Memory().empty());
    ASSERT_EQ(pc.host.refusals.size(), 1u);
    EXPECT_EQ(pc.host.refusals[0].second, 2);
    ASSERT_EQ(pc.calc.ProtocolErrors().size(), 1u);
    EXPECT_NE(pc.calc.ProtocolErrors()[0].find("another model"), std::string::npos);
}

TEST(PcCommands, VariableLeftUnfinishedIsSaid) {
    PcSide pc(Model::Ti85);
    pc.SendPacket(CmdVar, BuildVarHeader(Model::Ti85, 29, 0x1D, "")); // a backup: three parts
    pc.Read(false);
    pc.Read(false); // acknowledge, clear to send
    SendAck(pc.s, pc.host);
    pc.SendPacket(CmdData, {1, 2});
    pc.Read(false);
    pc.calc.EndSession();
    EXPECT_TRUE(pc.calc.Memory().empty());
    ASSERT_EQ(pc.calc.ProtocolErrors().size(), 1u);
    EXPECT_NE(pc.calc.ProtocolErrors()[0].find("after 1 of its 3 parts"), std::string::npos);
}

} // namespace
} // namespace quenbix::vcalc::test

namespace quenbix::vcalc::test {
namespace {

using quenbix::test::ReadFileBytes;
using quenbix::test::TempDir;
using quenbix::test::WriteFileBytes;

// A TI-89/92 variable near the 64 KB the calculators hold moves both ways (the transfer
// buffer once stopped everything over 62,454 bytes).
TEST(PcCommands, LargestTi89VariableMovesBothWays) {
    TempDir dir;
    constexpr std::size_t kSize = 65529; // S + 6 fills a packet's 16-bit length
    Bytes part = {
        0, 0, 0, 0, static_cast<std::uint8_t>(kSize >> 8), static_cast<std::uint8_t>(kSize & 0xFF)};
    for (std::size_t i = 0; i < kSize; ++i)
        part.push_back(static_cast<std::uint8_t>(i * 7));
    files::Ti89Record rec;
    std::memcpy(rec.bytes, "big", 3);
    rec.bytes[8] = 0x0C;
    const Bytes file =
        files::WriteTi89VarFile(8, false, Bytes{'m', 'a', 'i', 'n'}, rec, std::vector<Bytes>{part});
    WriteFileBytes("big.89s", file);
    PcSide pc(Model::Ti89);
    std::snprintf(pc.s.FileName, sizeof pc.s.FileName, "big.89s");
    pc.s.PartCount = 1;
    SendFile(pc.s, pc.host);
    ASSERT_TRUE(pc.s.Transferring);
    ASSERT_EQ(pc.calc.Memory().size(), 1u);
    EXPECT_TRUE(pc.calc.ProtocolErrors().empty());

    std::filesystem::create_directory("in");
    ASSERT_EQ(::chdir("in"), 0);
    pc.calc.SendVariables();
    HandleReceive(pc.s, pc.host);
    EXPECT_EQ(ReadFileBytes("big.89S"), file);
    EXPECT_TRUE(pc.host.messages.empty());
}

} // namespace
} // namespace quenbix::vcalc::test
