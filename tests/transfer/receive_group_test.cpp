// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/writers.h"
#include "link/packets.h"
#include "transfer/receive_group.h"
#include "transfer/transfer_fixture.h"

namespace quenbix::test {
namespace {

struct GroupVar {
    Bytes header;
    std::vector<Bytes> parts;
};

// The calculator sends the variables in one transmission, then the end of transmission (none
// after a backup, which ends the transmission itself).
void ScriptGroup(ScriptedCalculator& calc, std::uint8_t id, const std::vector<GroupVar>& vars,
                 bool eot = true) {
    for (const GroupVar& v : vars) {
        calc.Send(DataPacket(id, CmdVar, v.header));
        calc.Expect(4); // acknowledge
        calc.Expect(4); // clear to send
        calc.Send(Ack(id));
        for (const Bytes& p : v.parts) {
            calc.Send(DataPacket(id, CmdData, p));
            calc.Expect(4);
        }
    }
    if (!eot) return;
    calc.Send(Eot(id));
    calc.Expect(4);
}

// The header gives the data's size, as a calculator's does.
Bytes Ti85Header(const std::string& name, std::uint8_t type, std::uint8_t size = 1) {
    Bytes h = {size, 0x00, type, static_cast<std::uint8_t>(name.size())};
    h.insert(h.end(), name.begin(), name.end());
    return h;
}

Bytes Ti89Header(const std::string& full, std::uint8_t type) {
    Bytes h = {0x03, 0x00, 0x00, 0x00, type, static_cast<std::uint8_t>(full.size())};
    h.insert(h.end(), full.begin(), full.end());
    h.push_back(0);
    return h;
}

using ReceiveGroupTest = TransferFixture;

TEST_F(ReceiveGroupTest, Ti85GroupGetsItsExtensionAndAllVariables) {
    const std::vector<GroupVar> vars = {{Ti85Header("A", 0, 2), {{1, 2}}},
                                        {Ti85Header("BB", 4), {{3}}},
                                        {Ti85Header("CCC", 12, 3), {{4, 5, 6}}}};
    ScriptGroup(calc, 0x85, vars);
    host.promptAnswers = {{PromptResult::Chosen, "mine", 0}};
    HandleReceiveGroup(s, host);

    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].prompt.title, "Save group file as:");
    EXPECT_EQ(host.prompts[0].prompt.filters[0].pattern, "*.??G");
    std::vector<files::Ti8xEntryData> entries;
    for (const GroupVar& v : vars)
        entries.push_back({v.header, v.parts});
    const Bytes file = ReadFileBytes("mine.85G");
    EXPECT_EQ(file, files::WriteTi8xFile(5, entries));
    EXPECT_EQ(file[53] | (file[54] << 8), (5 + 2 + 2 + 2) + (6 + 2 + 1 + 2) + (7 + 2 + 3 + 2));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"mine.85G"});
    EXPECT_EQ(host.LastStatus(), "Ready.");
    EXPECT_TRUE(calc.Done());
}

TEST_F(ReceiveGroupTest, ChosenNameWithADotIsKept) {
    std::filesystem::create_directory("my.dir");
    ScriptGroup(calc, 0x86, {{Ti85Header("A", 0), {{1}}}});
    host.promptAnswers = {{PromptResult::Chosen, "my.dir/mine", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_TRUE(std::filesystem::exists("my.dir/mine"));
}

TEST_F(ReceiveGroupTest, Ti89GroupHasAFolderEntryWhereverTheFolderChanges) {
    const Bytes dataA = {0, 0, 0, 0, 0, 1, 'a'}, dataB = {0, 0, 0, 0, 0, 1, 'b'},
                dataC = {0, 0, 0, 0, 0, 1, 'c'};
    ScriptGroup(calc, 0x98,
                {{Ti89Header("main\\a", 0x2D), {dataA}},
                 {Ti89Header("main\\b", 0x2D), {dataB}},
                 {Ti89Header("prog\\c", 0x2D), {dataC}}});
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    s.Ti89Save92 = 1;
    HandleReceiveGroup(s, host);

    const Bytes file = ReadFileBytes("grp.89G");
    std::vector<files::Ti89GroupVar> vars = {{{'m', 'a', 'i', 'n'}, {'a'}, 0x2D, dataA},
                                             {{'m', 'a', 'i', 'n'}, {'b'}, 0x2D, dataB},
                                             {{'p', 'r', 'o', 'g'}, {'c'}, 0x2D, dataC}};
    EXPECT_EQ(file, files::WriteTi89GroupFile(8, true, vars));
    ASSERT_GT(file.size(), 60u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "**TI92P*");
    EXPECT_EQ(file[58], 5); // main, a, b, prog, c
    EXPECT_EQ(host.LastStatus(), "Ready.");
    EXPECT_TRUE(calc.Done());
}

TEST_F(ReceiveGroupTest, StopLeavesNoFileAndTheEarlierFileKept) {
    for (std::uint8_t id : {0x85, 0x98}) {
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        WriteFileBytes(id == 0x85 ? "grp.85G" : "grp.89G", {'o', 'l', 'd'});
        const Bytes header = id == 0x85 ? Ti85Header("A", 0) : Ti89Header("a", 0x2D);
        ScriptGroup(calc2, id, {{header, {Bytes(200, 1)}}});
        host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
        StopAtFirstProgress();
        HandleReceiveGroup(s, host);
        EXPECT_EQ(local.Entries().size(), 1u);
        EXPECT_EQ(ReadFileBytes(local.Entries()[0]), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(host.LastStatus(), "Ready.");
    }
}

TEST_F(ReceiveGroupTest, DamagedVariableIsNamedAndNothingSaved) {
    ScriptGroup(calc, 0x85, {{Ti85Header("A", 0), {{1}}}});
    // Spoil the checksum of the first data packet: rebuild the script by hand.
    ScriptedCalculator calc2;
    VirtualLine line2(&calc2);
    s.Port = &line2;
    Bytes bad = DataPacket(0x85, CmdData, {1, 2});
    bad.back() ^= 1;
    calc2.Send(DataPacket(0x85, CmdVar, Ti85Header("A", 0)));
    calc2.Expect(4);
    calc2.Expect(4);
    calc2.Send(Ack(0x85));
    calc2.Send(bad);
    calc2.Expect(4);
    calc2.Send(Eot(0x85));
    calc2.Expect(4);
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_TRUE(HasMessage("damaged"));
    EXPECT_TRUE(HasMessage("A"));
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_TRUE(calc2.Done());
}

// A TI-89 data packet too short for its size field, or whose size field disagrees with its
// length, would make a data block the file cannot be walked by: it is left out and named.
TEST_F(ReceiveGroupTest, Ti89DataWhoseSizeDoesNotMatchIsLeftOut) {
    const Bytes good = {0, 0, 0, 0, 0, 1, 'c'};
    ScriptGroup(calc, 0x98,
                {{Ti89Header("main\\a", 0x2D), {{0, 0}}},
                 {Ti89Header("main\\b", 0x2D), {{0, 0, 0, 0, 0, 9, 'b'}}},
                 {Ti89Header("main\\c", 0x2D), {good}}});
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_TRUE(HasMessage("main\\a, main\\b"));
    std::vector<files::Ti89GroupVar> vars = {{{'m', 'a', 'i', 'n'}, {'c'}, 0x2D, good}};
    EXPECT_EQ(ReadFileBytes("grp.89G"), files::WriteTi89GroupFile(8, false, vars));
    EXPECT_TRUE(calc.Done());
}

// An entry without a type code could not be sent back from the file: it is left out.
TEST_F(ReceiveGroupTest, Ti8xHeaderTooShortForATypeCodeIsLeftOut) {
    ScriptGroup(calc, 0x85, {{{0x01, 0x00}, {{1}}}, {Ti85Header("A", 0), {{9}}}});
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_TRUE(HasMessage("Left out"));
    std::vector<files::Ti8xEntryData> entries = {{Ti85Header("A", 0), {{9}}}};
    EXPECT_EQ(ReadFileBytes("grp.85G"), files::WriteTi8xFile(5, entries));
    EXPECT_TRUE(calc.Done());
}

// A backup ends the transmission without an end of transmission: the group ends with it and
// keeps it (TI-8x: as its entry with the three parts; TI-89/92: as a backup file beside).
TEST_F(ReceiveGroupTest, BackupEndsTheGroupAndIsKept) {
    const Bytes header = {0x10, 0x00, 0x1D, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    const std::vector<GroupVar> vars = {{Ti85Header("A", 0), {{9}}},
                                        {header, {{1}, {2, 2}, {3, 3, 3}}}};
    ScriptGroup(calc, 0x85, vars, false);
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    std::vector<files::Ti8xEntryData> entries;
    for (const GroupVar& v : vars)
        entries.push_back({v.header, v.parts});
    EXPECT_EQ(ReadFileBytes("grp.85G"), files::WriteTi8xFile(5, entries));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(calc.Done());

    TempDir local;
    ScriptedCalculator calc89;
    VirtualLine line89(&calc89);
    s.Port = &line89;
    const Bytes data = {0, 0, 0, 0, 0, 1, 'x'};
    // The backup's first part opens with the size of all its data (2 + 2 + 3 bytes).
    const std::vector<Bytes> parts = {
        {0, 0, 0, 0, 0, 5, 'a'}, {0, 0, 0, 0, 'b', 'b'}, {0, 0, 0, 0, 'c', 'c'}};
    ScriptGroup(calc89, 0x89,
                {{Ti89Header("main\\v", 0x0C), {data}}, {Ti89Header("main\\bk", 0x1D), parts}},
                false);
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_EQ(host.savedFiles, (std::vector<std::string>{"grp.85G", "Backup.92B", "grp.92G"}));
    EXPECT_EQ(local.Entries(), (std::vector<std::string>{"Backup.92B", "grp.92G"}));
    files::Ti89Record rec;
    std::memcpy(rec.bytes, "bk", 2);
    rec.bytes[8] = 0x1D;
    const Bytes main = {'m', 'a', 'i', 'n'};
    EXPECT_EQ(ReadFileBytes("Backup.92B"), files::WriteTi89VarFile(9, false, main, rec, parts));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(calc89.Done());
}

// Odd but possible conversations: each ends in a file that reads back whole, or in a message
// that names what was left out.
TEST_F(ReceiveGroupTest, WhatTheFileCannotHoldIsLeftOutAndNamed) {
    const Bytes backupHeader = {0x10, 0x00, 0x1D, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    // A plain variable in two data packets; a backup type in one packet.
    ScriptGroup(
        calc, 0x85,
        {{Ti85Header("TWO", 0), {{1}, {2}}}, {backupHeader, {{7}}}, {Ti85Header("OK", 0), {{3}}}});
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_TRUE(HasMessage("Left out of the group file"));
    EXPECT_TRUE(HasMessage("TWO, "));
    std::vector<files::Ti8xEntryData> kept = {{Ti85Header("OK", 0), {{3}}}};
    EXPECT_EQ(ReadFileBytes("grp.85G"), files::WriteTi8xFile(5, kept));
    EXPECT_TRUE(calc.Done());
}

TEST_F(ReceiveGroupTest, Ti89LeadingBytesOfThePacketAreNotKept) {
    const Bytes data = {1, 2, 3, 4, 0, 2, 'h', 'i'}; // four leading bytes that are not zero
    ScriptGroup(calc, 0x98, {{Ti89Header("main\\v", 0x0C), {data}}});
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    const Bytes file = ReadFileBytes("grp.89G");
    ASSERT_GE(file.size(), 10u);
    // The block holds four zero bytes, the size, the data and the sum of the size and data.
    EXPECT_EQ(Bytes(file.end() - 10, file.end()),
              (Bytes{0, 0, 0, 0, 0, 2, 'h', 'i', static_cast<std::uint8_t>(2 + 'h' + 'i'), 0}));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ReceiveGroupTest, EveryVariableLeftOutIsNamed) {
    std::vector<GroupVar> vars;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("VAR" + std::to_string(100 + i));
        vars.push_back({Ti85Header(names.back(), 0), {{1}, {2}}}); // two packets: left out
    }
    ScriptGroup(calc, 0x85, vars);
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    ASSERT_EQ(host.messages.size(), 1u);
    for (const std::string& n : names)
        EXPECT_NE(host.messages[0].text.find(n), std::string::npos) << n;
    EXPECT_TRUE(dir.Entries().empty());
}

} // namespace
} // namespace quenbix::test

namespace quenbix::test {
namespace {

TEST_F(ReceiveGroupTest, EmptyTransmissionEndsWithoutAFile) {
    calc.Send(Eot(0x85));
    calc.Expect(4);
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);
    EXPECT_EQ(calc.FromPc(), Ack(5));
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_EQ(host.LastStatus(), "Ready.");
}

} // namespace
} // namespace quenbix::test

namespace quenbix::test {
namespace {

// The extension is appended after the save prompt: a file of that name is not replaced unasked.
TEST_F(ReceiveGroupTest, ExistingFileWithTheAppendedExtensionIsNotReplacedUnasked) {
    struct Case {
        MsgAnswer answer;
        PromptAnswer prompt;
        const char* written; // nullptr: nothing
    };
    const Case cases[] = {
        {MsgAnswer::Yes, {}, "grp.85G"},
        {MsgAnswer::No, {PromptResult::Chosen, "other.85g", 0}, "other.85g"},
        {MsgAnswer::No, {PromptResult::Cancelled, "", 0}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir local;
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        WriteFileBytes("grp.85G", {'o', 'l', 'd'});
        ScriptGroup(calc2, 0x85, {{Ti85Header("A", 0), {{1}}}});
        host.messages.clear();
        host.yesNoAnswers = {c.answer};
        host.promptAnswers = {{PromptResult::Chosen, "grp", 0}, c.prompt};
        HandleReceiveGroup(s, host);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages[0].text, "File 'grp.85G' exists.\nOverwrite?");
        if (c.written == nullptr || std::string(c.written) != "grp.85G") {
            EXPECT_EQ(ReadFileBytes("grp.85G"), (Bytes{'o', 'l', 'd'}));
        }
        if (c.written) {
            const Bytes file = ReadFileBytes(c.written);
            EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "**TI85**");
        } else {
            EXPECT_EQ(local.Entries(), std::vector<std::string>{"grp.85G"});
        }
    }
}

} // namespace
} // namespace quenbix::test

namespace quenbix::test {
namespace {

TEST_F(ReceiveGroupTest, DamagedVariableIsLeftOutAndTheRestSaved) {
    Bytes bad = DataPacket(0x85, CmdData, {1, 2});
    bad.back() ^= 1;
    for (const auto& [header, packet] :
         {std::pair{Ti85Header("A", 0), bad},
          std::pair{Ti85Header("BB", 0), DataPacket(0x85, CmdData, {3})}}) {
        calc.Send(DataPacket(0x85, CmdVar, header));
        calc.Expect(8);
        calc.Send(Ack(0x85));
        calc.Send(packet);
        calc.Expect(4);
    }
    calc.Send(Eot(0x85));
    calc.Expect(4);
    host.promptAnswers = {{PromptResult::Chosen, "grp", 0}};
    HandleReceiveGroup(s, host);

    EXPECT_TRUE(HasMessage("damaged (checksum error), left out of the group file: A."));
    std::vector<files::Ti8xEntryData> kept = {{Ti85Header("BB", 0), {{3}}}};
    EXPECT_EQ(ReadFileBytes("grp.85G"), files::WriteTi8xFile(5, kept));
    EXPECT_TRUE(calc.Done());
}

} // namespace
} // namespace quenbix::test
