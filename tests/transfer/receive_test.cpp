// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/writers.h"
#include "link/packets.h"
#include "transfer/receive.h"
#include "transfer/transfer_fixture.h"

namespace quenbix::test {
namespace {

const Bytes kAbcHeader = {0x03, 0x00, 0x00, 0x03, 'A', 'B', 'C'}; // TI-85: size, type 0, name
const Bytes kAbcData = {0x01, 0x02, 0xFF};

// The calculator sends one TI-85 variable and, when asked again, ends the transmission.
void ScriptTi85Variable(ScriptedCalculator& calc, const Bytes& header, const Bytes& data,
                        const Bytes& dataPacket = {}) {
    calc.Send(DataPacket(0x85, CmdVar, header));
    calc.Expect(4); // acknowledge
    calc.Expect(4); // clear to send
    calc.Send(Ack(0x85));
    calc.Send(dataPacket.empty() ? DataPacket(0x85, CmdData, data) : dataPacket);
    calc.Expect(4); // acknowledge
    calc.Send(Eot(0x85));
    calc.Expect(4);
}

Bytes Ti85File(const Bytes& header, const Bytes& data) {
    Bytes f = {'*', '*', 'T', 'I', '8', '5', '*', '*', 0x1A, 0x0C, 0x00};
    const std::string comment = "File transferd using Quenbix 3.4";
    f.insert(f.end(), comment.begin(), comment.end());
    f.push_back(0);
    f.insert(f.end(), 9, ' ');
    Bytes section = {static_cast<std::uint8_t>(header.size()), 0};
    section.insert(section.end(), header.begin(), header.end());
    section.push_back(static_cast<std::uint8_t>(data.size()));
    section.push_back(0);
    section.insert(section.end(), data.begin(), data.end());
    f.push_back(static_cast<std::uint8_t>(section.size()));
    f.push_back(0);
    f.insert(f.end(), section.begin(), section.end());
    const std::uint16_t sum = ChecksumOf(section.data(), section.size());
    f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    f.push_back(static_cast<std::uint8_t>(sum >> 8));
    return f;
}

using ReceiveTest = TransferFixture;

TEST_F(ReceiveTest, Ti85VariableIsSavedByteForByteUnderItsName) {
    ScriptTi85Variable(calc, kAbcHeader, kAbcData);
    HandleReceive(s, host);

    EXPECT_EQ(ReadFileBytes("ABC.85N"), Ti85File(kAbcHeader, kAbcData));
    EXPECT_EQ(calc.FromPc(), Concat({Ack(5), Cts(5), Ack(5), Ack(5)}));
    EXPECT_EQ(host.LastStatus(), "Ready.");
    EXPECT_EQ(host.modelLabels.back(), "TI85");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ABC.85N"});
    EXPECT_TRUE(calc.Done());
}

TEST_F(ReceiveTest, EndOfTransmissionAloneWritesNothing) {
    calc.Send(Eot(0x85));
    calc.Expect(4);
    HandleReceive(s, host);
    EXPECT_EQ(calc.FromPc(), Ack(5));
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_EQ(host.LastStatus(), "Ready.");
}

TEST_F(ReceiveTest, DamagedVariableIsReportedTheEarlierFileKeptAndTheNextOneSaved) {
    WriteFileBytes("ABC.85N", {'o', 'l', 'd'});
    Bytes bad = DataPacket(0x85, CmdData, kAbcData);
    bad.back() ^= 0x40; // wrong checksum
    const Bytes xyHeader = {0x01, 0x00, 0x00, 0x02, 'X', 'Y'};
    for (const auto& [header, packet] :
         {std::pair{kAbcHeader, bad}, std::pair{xyHeader, DataPacket(0x85, CmdData, {7})}}) {
        calc.Send(DataPacket(0x85, CmdVar, header));
        calc.Expect(8); // acknowledge, clear to send
        calc.Send(Ack(0x85));
        calc.Send(packet);
        calc.Expect(4);
    }
    calc.Send(Eot(0x85));
    calc.Expect(4);
    host.yesNoAnswers = {MsgAnswer::Yes}; // overwrite
    HandleReceive(s, host);

    EXPECT_TRUE(HasMessage("'ABC' arrived damaged"));
    EXPECT_EQ(ReadFileBytes("ABC.85N"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFileBytes("XY.85N"), Ti85File(xyHeader, {7}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ABC.85N", "XY.85N"}));
    // The conversation on the wire is the usual one: the damaged data was still acknowledged.
    EXPECT_EQ(calc.FromPc(), Concat({Ack(5), Cts(5), Ack(5), Ack(5), Cts(5), Ack(5), Ack(5)}));
    EXPECT_TRUE(calc.Done());
}

TEST_F(ReceiveTest, StopDuringDataLeavesNoFileAndTheEarlierFileKept) {
    WriteFileBytes("ABC.85N", {'o', 'l', 'd'});
    ScriptTi85Variable(calc, kAbcHeader, Bytes(200, 0x55));
    StopAtFirstProgress();
    HandleReceive(s, host);

    EXPECT_EQ(ReadFileBytes("ABC.85N"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ABC.85N"});
    EXPECT_EQ(host.LastStatus(), "Ready.");
    EXPECT_EQ(line.PcDriven(), 3);
}

TEST_F(ReceiveTest, OverwriteQuestionAnsweredBothWays) {
    struct Case {
        MsgAnswer answer;
        PromptAnswer prompt;
        std::vector<std::string> files;
        bool written;
    };
    const Case cases[] = {
        {MsgAnswer::Yes, {}, {"ABC.85N"}, true},
        {MsgAnswer::No, {PromptResult::Chosen, "other.85n", 0}, {"ABC.85N", "other.85n"}, true},
        {MsgAnswer::No, {PromptResult::Cancelled, "", 0}, {"ABC.85N"}, false},
    };
    for (const Case& c : cases) {
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        host.messages.clear();
        host.prompts.clear();
        WriteFileBytes("ABC.85N", {'o', 'l', 'd'});
        ScriptTi85Variable(calc2, kAbcHeader, kAbcData);
        host.yesNoAnswers = {c.answer};
        host.promptAnswers = {c.prompt};
        ReceiveVars(s, host);

        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages[0].text, "File 'ABC.85N' exists.\nOverwrite?");
        EXPECT_EQ(host.messages[0].title, "Error");
        EXPECT_EQ(local.Entries(), c.files);
        if (c.answer == MsgAnswer::No) {
            ASSERT_EQ(host.prompts.size(), 1u);
            EXPECT_EQ(host.prompts[0].prompt.title, "Choose a new file name:");
            EXPECT_EQ(host.prompts[0].startName, "ABC.85N");
        }
        const std::string target = c.answer == MsgAnswer::Yes ? "ABC.85N" : "other.85n";
        if (c.written)
            EXPECT_EQ(ReadFileBytes(target), Ti85File(kAbcHeader, kAbcData));
        else
            EXPECT_EQ(ReadFileBytes("ABC.85N"), (Bytes{'o', 'l', 'd'}));
    }
}

TEST_F(ReceiveTest, BackupAsksForItsNameAndTakesThreeParts) {
    const Bytes header = {0x10, 0x00, 0x1D, 0x20, 0x00, 0x30, 0x00, 0x00, 0x80}; // type 0x1D
    calc.Send(DataPacket(0x86, CmdVar, header));
    calc.Expect(4);
    calc.Expect(4);
    calc.Send(Ack(0x86));
    const Bytes parts[3] = {Bytes(16, 1), Bytes(32, 2), Bytes(48, 3)};
    for (const Bytes& p : parts) {
        calc.Send(DataPacket(0x86, CmdData, p));
        calc.Expect(4);
    }
    host.promptAnswers = {{PromptResult::Chosen, "mine.86b", 0}};
    EXPECT_EQ(ReceiveVars(s, host), 0); // a backup ends the command

    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].prompt.title, "Save backup as:");
    EXPECT_EQ(host.prompts[0].startName, "Backup.86B");
    EXPECT_EQ(host.prompts[0].prompt.filters[0].pattern, "*.??B");
    files::Ti8xEntryData entry{header, {parts[0], parts[1], parts[2]}};
    EXPECT_EQ(ReadFileBytes("mine.86b"), files::WriteTi8xFile(6, std::span(&entry, 1)));
    const Bytes file = ReadFileBytes("mine.86b");
    // The data-section length counts the header and every part with their length words.
    EXPECT_EQ(file[53] | (file[54] << 8), (9 + 2) + (16 + 2) + (32 + 2) + (48 + 2));
    EXPECT_TRUE(calc.Done());
}

TEST_F(ReceiveTest, UnnamedModelAsksForAName) {
    s.SaveName = "previous.85n";
    calc.Send(DataPacket(0x84, CmdVar, kAbcHeader));
    calc.Expect(4);
    calc.Expect(4);
    calc.Send(Ack(0x84));
    calc.Send(DataPacket(0x84, CmdData, kAbcData));
    calc.Expect(4);
    host.promptAnswers = {{PromptResult::Chosen, "x.84", 0}};
    EXPECT_EQ(ReceiveVars(s, host), 1);

    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].prompt.title, "Save file as:");
    EXPECT_EQ(host.prompts[0].startName, "previous.85n");
    EXPECT_EQ(host.modelLabels.back(), "TI84");
    const Bytes file = ReadFileBytes("x.84");
    ASSERT_GE(file.size(), 11u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "**TI84**");
    EXPECT_EQ(file[9], 0x0A);
}

TEST_F(ReceiveTest, PromptFailureIsReported) {
    host.promptAnswers = {{PromptResult::Failed, "", 12291}};
    // Model 0x84 has no naming rule.
    calc.Send(DataPacket(0x84, CmdVar, kAbcHeader));
    calc.Expect(8);
    calc.Send(Ack(0x84));
    calc.Send(DataPacket(0x84, CmdData, kAbcData));
    calc.Expect(4);
    EXPECT_EQ(ReceiveVars(s, host), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "WARNING");
    EXPECT_EQ(host.messages[0].text, "GetOpenFileName returned Error #12291");
    EXPECT_TRUE(dir.Entries().empty());
    // The variable was still taken off the cable, so the calculator is not left half-way.
    EXPECT_EQ(calc.FromPc(), Concat({Ack(4), Cts(4), Ack(4)}));
}

// Too long for HeaderBuf, or too short to hold a type code (no file could be sent back).
TEST_F(ReceiveTest, HeaderOfAnUnfitLengthIsRefusedWithoutTouchingMemory) {
    for (std::size_t length : {300, 2}) {
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        calc2.Send(DataPacket(0x85, CmdVar, Bytes(length, 'x')));
        calc2.Expect(8); // acknowledge, clear to send
        calc2.Send(Ack(0x85));
        calc2.Send(DataPacket(0x85, CmdData, {1}));
        calc2.Expect(4);
        host.messages.clear();
        EXPECT_EQ(ReceiveVars(s, host), 1);
        EXPECT_TRUE(HasMessage("variable header of " + std::to_string(length) + " bytes"));
        EXPECT_TRUE(dir.Entries().empty());
        // The cable stayed in step: the variable was read whole and the receive goes on.
        EXPECT_EQ(calc2.FromPc(), Concat({Ack(5), Cts(5), Ack(5)}));
        EXPECT_TRUE(calc2.Done());
    }
}

// A variable that is not saved (the user keeps the existing file, or its TI-89/92 folder does
// not fit a file) is still read off the cable, named, and the receive goes on with the next.
TEST_F(ReceiveTest, VariableNotSavedIsTakenOffAndTheReceiveGoesOn) {
    struct Case {
        const char* what;
        std::uint8_t id;
        Bytes header;
        Bytes data;
        const char* message;
    };
    const auto ti89Header = [](const std::string& full) {
        Bytes h = {0x05, 0, 0, 0, 0x0C, static_cast<std::uint8_t>(full.size())};
        h.insert(h.end(), full.begin(), full.end());
        h.push_back(0);
        return h;
    };
    const Bytes ti89Data = {0, 0, 0, 0, 0, 3, 'x', 'y', 'z'};
    const Case cases[] = {
        {"existing file kept", 0x85, kAbcHeader, kAbcData,
         "The variable 'ABC' was not saved: the file ABC.85N exists and was kept."},
        {"empty folder", 0x98, ti89Header("\\abc"), ti89Data, "'\\abc' has a name"},
        {"folder over 8", 0x98, ti89Header("abcdefghi\\x"), ti89Data, "'abcdefghi\\x' has a name"},
        {"name over 8", 0x98, ti89Header("main\\abcdefghi"), ti89Data, "has a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        host.messages.clear();
        WriteFileBytes("ABC.85N", {'o', 'l', 'd'});
        const Bytes next =
            c.id == 0x85 ? Bytes{0x01, 0x00, 0x00, 0x02, 'X', 'Y'} : ti89Header("main\\xy");
        const Bytes nextData = c.id == 0x85 ? Bytes{7} : ti89Data;
        for (const auto& [header, data] :
             {std::pair{c.header, c.data}, std::pair{next, nextData}}) {
            calc2.Send(DataPacket(c.id, CmdVar, header));
            calc2.Expect(8); // acknowledge, clear to send
            calc2.Send(Ack(c.id));
            calc2.Send(DataPacket(c.id, CmdData, data));
            calc2.Expect(4);
        }
        calc2.Send(Eot(c.id));
        calc2.Expect(4);
        host.yesNoAnswers = {MsgAnswer::No};
        host.promptAnswers = {{PromptResult::Cancelled, "", 0}};
        HandleReceive(s, host);

        EXPECT_TRUE(HasMessage(c.message));
        EXPECT_EQ(ReadFileBytes("ABC.85N"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(local.Entries(),
                  (std::vector<std::string>{"ABC.85N", c.id == 0x85 ? "XY.85N" : "xy.89S"}));
        EXPECT_TRUE(calc2.Done());
    }
}

TEST_F(ReceiveTest, Ti89VariableGetsItsFolderAndName) {
    // size(4) type namelen name 0
    const std::string name = "main\\abc";
    Bytes header = {0x07, 0x00, 0x00, 0x00, 0x0C, static_cast<std::uint8_t>(name.size())};
    header.insert(header.end(), name.begin(), name.end());
    header.push_back(0);
    const Bytes data = {0, 0, 0, 0, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    calc.Send(DataPacket(0x98, CmdVar, header));
    calc.Expect(4);
    calc.Expect(4);
    calc.Send(Ack(0x98));
    calc.Send(DataPacket(0x98, CmdData, data));
    calc.Expect(4);
    s.Ti89Save92 = 1;
    EXPECT_EQ(ReceiveVars(s, host), 1);

    const Bytes file = ReadFileBytes("abc.89S");
    ASSERT_EQ(file.size(), 82u + 4 + 2 + 5 + 2);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "**TI92P*");
    EXPECT_EQ(std::string(file.begin() + 10, file.begin() + 14), "main");
    EXPECT_EQ(file[58], 1);
    EXPECT_EQ(file[60], 82);
    EXPECT_EQ(std::string(file.begin() + 64, file.begin() + 67), "abc");
    EXPECT_EQ(file[72], 0x0C);
    EXPECT_EQ(file[76] | (file[77] << 8), static_cast<int>(file.size()));
    EXPECT_EQ(file[80], 0xA5);
    EXPECT_EQ(file[81], 0x5A);
    EXPECT_EQ(Bytes(file.begin() + 82, file.end() - 2), data);
    const std::uint16_t sum = ChecksumOf(data.data() + 4, data.size() - 4);
    EXPECT_EQ(file[file.size() - 2] | (file[file.size() - 1] << 8), sum);
}

// What arrived whole but would make a file that the reader refuses or misreads is not saved.
TEST_F(ReceiveTest, FileThatWouldNotReadBackIsNotSaved) {
    struct Case {
        const char* what;
        std::uint8_t id;
        Bytes header;
        std::vector<Bytes> parts;
        const char* name; // answers the save prompt
    };
    const Case cases[] = {
        // A model without a naming rule: type 15 is read as a backup there, in three parts.
        {"unknown model, type 15", 0x84, {0x01, 0x00, 0x0F, 0x01, 'A'}, {{1}}, "x.84"},
        // The size field of the first part counts more data than the three parts hold.
        {"TI-89 backup, size field too large",
         0x98,
         {0x09, 0, 0, 0, 0x1D, 2, 'b', 'k', 0},
         {{0, 0, 0, 0, 0, 9, 'a'}, {0, 0, 0, 0, 'b'}, {0, 0, 0, 0, 'c'}},
         "bk.89b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        calc2.Send(DataPacket(c.id, CmdVar, c.header));
        calc2.Expect(8);
        calc2.Send(Ack(c.id));
        for (const Bytes& p : c.parts) {
            calc2.Send(DataPacket(c.id, CmdData, p));
            calc2.Expect(4);
        }
        host.messages.clear();
        host.promptAnswers = {{PromptResult::Chosen, c.name, 0}};
        ReceiveVars(s, host);
        EXPECT_TRUE(HasMessage("arrived in a form that a calculator file cannot hold"));
        EXPECT_TRUE(local.Entries().empty());
        EXPECT_TRUE(calc2.Done());
    }
}

// Data too short for its size field, or a size field that disagrees with the data: the file's
// data block could not be walked, so nothing is saved.
TEST_F(ReceiveTest, Ti89DataWhoseSizeDoesNotMatchIsNotSaved) {
    for (const Bytes& data : {Bytes{0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0, 0x00, 0x09, 'h'}}) {
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        calc2.Send(DataPacket(0x98, CmdVar, {0x03, 0, 0, 0, 0x0C, 1, 'a', 0}));
        calc2.Expect(4);
        calc2.Expect(4);
        calc2.Send(Ack(0x98));
        calc2.Send(DataPacket(0x98, CmdData, data));
        calc2.Expect(4);
        host.messages.clear();
        EXPECT_EQ(ReceiveVars(s, host), 1); // not saved, and the receive goes on
        EXPECT_TRUE(HasMessage("does not match"));
        EXPECT_TRUE(local.Entries().empty());
        EXPECT_TRUE(calc2.Done());
    }
}

} // namespace
} // namespace quenbix::test

namespace quenbix::test {
namespace {

// The calculator goes silent at a point of the conversation; the user presses Stop there.
TEST_F(ReceiveTest, StopWhereTheCalculatorFallsSilent) {
    enum class Point { Header, Clearance };
    for (Point p : {Point::Header, Point::Clearance}) {
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        WriteFileBytes("ABC.85N", {'o', 'l', 'd'});
        if (p == Point::Clearance) {
            calc2.Send(DataPacket(0x85, CmdVar, kAbcHeader));
            calc2.Expect(8); // acknowledge and clear to send, then nothing
        }
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps == 20) StopTransfer(s);
        };
        host.yesNoAnswers = {MsgAnswer::Yes};
        HandleReceive(s, host);
        host.onPump = nullptr;
        EXPECT_EQ(ReadFileBytes("ABC.85N"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(local.Entries(), std::vector<std::string>{"ABC.85N"});
        EXPECT_EQ(host.LastStatus(), "Ready.");
        EXPECT_EQ(line2.PcDriven(), 3);
    }
}

} // namespace
} // namespace quenbix::test
