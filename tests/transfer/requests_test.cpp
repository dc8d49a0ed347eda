// SPDX-License-Identifier: GPL-3.0-or-later
// The requests the PC starts, against the virtual calculator of each model: the packets byte
// for byte, listings, fetched variables, backups, silent sends, missing variables, no answer,
// and the models that answer no requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "cables/virtual_line.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/wire.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/directory.h"
#include "transfer/request_link.h"
#include "transfer/requests.h"
#include "transfer/send.h"
#include "vcalc/silent_link.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {
namespace {

using vcalc::Model;
using vcalc::VirtualCalculator;
using Bytes = std::vector<std::uint8_t>;

constexpr RequestOptions kShortWait{std::chrono::milliseconds(300)};

// A packet as the layout gives it: ID, command, length, data, checksum.
Bytes Packet(std::uint8_t id, std::uint8_t cmd, const Bytes& data) {
    Bytes p = {id, cmd, static_cast<std::uint8_t>(data.size() & 0xFF),
               static_cast<std::uint8_t>(data.size() >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    const std::uint16_t sum = ChecksumOf(data.data(), data.size());
    p.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    p.push_back(static_cast<std::uint8_t>(sum >> 8));
    return p;
}

void Load(Link& l, const std::string& file, const Bytes& bytes) {
    WriteFileBytes(file, bytes);
    std::string error;
    ASSERT_TRUE(l.calc.LoadFile(file, error)) << error;
    std::filesystem::remove(file);
}

// The request packets the PC sends, each laid out by hand from the packet layout.
TEST(RequestPackets, AreSentByteForByte) {
    const Bytes zeros8(8, 0);
    Bytes ti83Dir = {0, 0, 0x19};
    ti83Dir.insert(ti83Dir.end(), zeros8.begin(), zeros8.end());
    Bytes ti83Backup = {0, 0, 0x13};
    ti83Backup.insert(ti83Backup.end(), zeros8.begin(), zeros8.end());
    struct Case {
        Model model;
        std::function<void(Link&)> request;
        Bytes first; // the first packet the PC sends
    };
    const Case cases[] = {
        {Model::Ti83,
         [](Link& l) {
             Directory d;
             ListDirectory(l.s, l.host, d, kShortWait);
         },
         {0x03, 0xA2, 0x0B, 0x00, 0, 0, 0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x00}},
        {Model::Ti86,
         [](Link& l) {
             Directory d;
             ListDirectory(l.s, l.host, d, kShortWait);
         },
         {0x06, 0xA2, 0x05, 0x00, 0, 0, 0x15, 0, 0, 0x15, 0x00}},
        {Model::Ti89,
         [](Link& l) {
             Directory d;
             ListDirectory(l.s, l.host, d, kShortWait);
         },
         {0x08, 0xA2, 0x06, 0x00, 0, 0, 0, 0x1F, 0x1A, 0, 0x39, 0x00}},
        {Model::Ti92,
         [](Link& l) {
             Directory d;
             ListDirectory(l.s, l.host, d, kShortWait);
         },
         {0x09, 0xA2, 0x06, 0x00, 0, 0, 0, 0, 0x19, 0, 0x19, 0x00}},
        {Model::Ti89,
         [](Link& l) {
             DirEntry e;
             e.folder = "main";
             e.name = "x";
             RequestVariable(l.s, l.host, e, kShortWait);
         },
         {0x08, 0xA2, 0x0C, 0x00, 0, 0, 0, 0, 0x00, 0x06, 'm', 'a', 'i', 'n', '\\', 'x', 0x7F,
          0x02}},
        {Model::Ti83, [](Link& l) { RequestBackup(l.s, l.host, kShortWait); },
         Packet(0x03, 0xA2, ti83Backup)},
        {Model::Ti89,
         [](Link& l) {
             ReadyInfo r;
             ReadyCheck(l.s, l.host, r, kShortWait);
         },
         {0x08, 0x68, 0x00, 0x00}},
        {Model::Ti89,
         [](Link& l) {
             CalcVersion v;
             RequestVersion(l.s, l.host, v, kShortWait);
         },
         {0x08, 0x2D, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        Link l(c.model);
        c.request(l);
        const auto sent = l.FromPc();
        ASSERT_FALSE(sent.empty()) << vcalc::ModelName(c.model);
        EXPECT_EQ(sent.front(), c.first) << vcalc::ModelName(c.model);
        EXPECT_TRUE(l.calc.ProtocolErrors().empty()) << l.calc.ProtocolErrors().front();
    }
}

TEST(RequestPackets, Ti89FolderListingFollowsTheFolderList) {
    Link l(Model::Ti89);
    Directory d;
    ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
    const Bytes folderMain = {0x08, 0xA2, 0x0A, 0x00, 0,   0,   0,    0x1B,
                              0x1A, 0x04, 'm',  'a',  'i', 'n', 0xDE, 0x01};
    const auto sent = l.FromPc();
    EXPECT_NE(std::find(sent.begin(), sent.end(), folderMain), sent.end());
}

TEST(RequestPackets, Ti83ListingAnswerIsLaidOutAsTheModelSendsIt) {
    Link l(Model::Ti83);
    l.calc.Silent().SetMemoryCapacity(23398 + 9);
    Load(l, "a.83n", OneVariableFile(Model::Ti83, "A", 0x00, Bytes(9, 0x11)));
    Directory d;
    ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
    std::vector<Bytes> fromCalc;
    for (const auto& p : l.calc.Log())
        if (!p.fromPc) fromCalc.push_back(p.bytes);
    ASSERT_EQ(fromCalc.size(), 4u);
    EXPECT_EQ(fromCalc[0], (Bytes{0x83, 0x56, 0x00, 0x00}));
    EXPECT_EQ(fromCalc[1], (Bytes{0x83, 0x15, 0x02, 0x00, 0x66, 0x5B, 0xC1, 0x00}));
    EXPECT_EQ(fromCalc[2], (Bytes{0x83, 0x06, 0x0B, 0x00, 0x09, 0x00, 0x00, 'A', 0, 0, 0, 0, 0, 0,
                                  0, 0x4A, 0x00}));
    EXPECT_EQ(fromCalc[3], (Bytes{0x83, 0x92, 0x00, 0x00}));
    EXPECT_EQ(d.freeMemory, 23398u);
}

struct ListedVar {
    std::string folder, name;
    std::uint8_t type;
    std::uint32_t size;
    std::uint8_t attribute;
};

// A memory loaded from files lists with its folders, types, sizes and attributes.
TEST(ListDirectoryTest, ListsWhatTheMemoryHolds) {
    for (Model m : {Model::Ti83, Model::Ti86, Model::Ti89, Model::Ti92, Model::Ti92Plus,
                    Model::Ti83Plus, Model::Ti84Plus, Model::Ti89Titanium, Model::Voyage200}) {
        Link l(m);
        const bool ti89 = vcalc::IsTi89Family(m);
        Load(l, "one", OneVariableFile(m, "PROG", ti89 ? 0x12 : 0x05, Bytes(20, 1)));
        Load(l, "two", OneVariableFile(m, "LIST", 0x04, Bytes(7, 2), "games"));
        if (ti89) l.calc.Memory()[1].attribute = 3;
        Directory d;
        ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done)
            << vcalc::ModelName(m);
        std::vector<ListedVar> expected;
        if (ti89) {
            expected = {{"main", "PROG", 0x12, 22, 0}, {"games", "LIST", 0x04, 9, 3}};
        } else {
            expected = {{"", "PROG", 0x05, 20, 0}, {"", "LIST", 0x04, 7, 0}};
        }
        ASSERT_EQ(d.entries.size(), expected.size()) << vcalc::ModelName(m);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(d.entries[i].folder, expected[i].folder);
            EXPECT_EQ(d.entries[i].name, expected[i].name);
            EXPECT_EQ(d.entries[i].type, expected[i].type);
            EXPECT_EQ(d.entries[i].size, expected[i].size) << vcalc::ModelName(m);
            EXPECT_EQ(d.entries[i].attribute, expected[i].attribute);
        }
        EXPECT_EQ(d.hasFreeMemory, !ti89);
        EXPECT_TRUE(l.calc.ProtocolErrors().empty()) << vcalc::ModelName(m);
        EXPECT_TRUE(l.calc.Idle());
    }
}

// The fetched variable's file is byte for byte the file it was loaded from.
TEST(RequestVariableTest, FetchedFileEqualsTheLoadedOne) {
    struct Case {
        Model model;
        std::string folder;
        const char* file;
    };
    const Case cases[] = {{Model::Ti83, "", "PROG.83P"},     {Model::Ti86, "", "PROG.86P"},
                          {Model::Ti89, "main", "PROG.89P"}, {Model::Ti89, "games", "PROG.89P"},
                          {Model::Ti92, "main", "PROG.92P"}, {Model::Ti92Plus, "main", "PROG.89P"}};
    for (const Case& c : cases) {
        Link l(c.model);
        const bool ti89 = vcalc::IsTi89Family(c.model);
        const Bytes original =
            OneVariableFile(c.model, "PROG", ti89 ? 0x12 : (c.model == Model::Ti86 ? 0x12 : 0x05),
                            Bytes{1, 2, 3, 250, 251, 252}, ti89 ? c.folder : "main");
        Load(l, "src", original);
        Load(l, "other", OneVariableFile(c.model, "OTHER", 0x04, Bytes(3, 9)));
        Directory d;
        ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
        const auto prog = std::find_if(d.entries.begin(), d.entries.end(),
                                       [](const DirEntry& e) { return e.name == "PROG"; });
        ASSERT_NE(prog, d.entries.end());
        ASSERT_EQ(RequestVariable(l.s, l.host, *prog, kShortWait), RequestResult::Done)
            << vcalc::ModelName(c.model);
        EXPECT_EQ(ReadFileBytes(c.file), original) << vcalc::ModelName(c.model) << " " << c.folder;
        EXPECT_TRUE(l.calc.Idle());
        EXPECT_TRUE(l.calc.ProtocolErrors().empty()) << l.calc.ProtocolErrors().front();
    }
}

TEST(RequestVariableTest, AllIntoOneGroupLoadBackWhole) {
    for (Model m : {Model::Ti86, Model::Ti89}) {
        Link l(m);
        Load(l, "a", OneVariableFile(m, "A", 0x00, Bytes(10, 3)));
        Load(l, "b", OneVariableFile(m, "B", 0x04, Bytes(4, 7), "games"));
        Directory d;
        ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
        std::vector<FetchedVar> vars;
        for (const DirEntry& e : d.entries) {
            FetchedVar v;
            ASSERT_EQ(FetchVariable(l.s, l.host, e, v, kShortWait), RequestResult::Done);
            vars.push_back(v);
        }
        const std::string path = WriteFetchedGroup(l.s, l.host, "all", vars);
        ASSERT_EQ(path, m == Model::Ti86 ? "all.86G" : "all.89G");
        VirtualCalculator again(m);
        std::string error;
        ASSERT_TRUE(again.LoadFile(path, error)) << error;
        ASSERT_EQ(again.Memory().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(again.Memory()[i].name, l.calc.Memory()[i].name);
            EXPECT_EQ(again.Memory()[i].folder, l.calc.Memory()[i].folder);
            EXPECT_EQ(again.Memory()[i].parts, l.calc.Memory()[i].parts);
        }
    }
}

TEST(RequestVariableTest, MissingVariableEndsWithItsMessage) {
    struct Case {
        Model model;
        vcalc::MissingAnswer answer;
    };
    const Case cases[] = {{Model::Ti83, vcalc::MissingAnswer::Rejection},
                          {Model::Ti86, vcalc::MissingAnswer::Rejection},
                          {Model::Ti89, vcalc::MissingAnswer::Silence},
                          {Model::Ti89, vcalc::MissingAnswer::Rejection},
                          {Model::Ti92, vcalc::MissingAnswer::Silence}};
    for (const Case& c : cases) {
        Link l(c.model);
        l.calc.Silent().SetMissingAnswer(c.answer);
        DirEntry e;
        e.name = "NOPE";
        if (vcalc::IsTi89Family(c.model)) e.folder = "main";
        EXPECT_EQ(RequestVariable(l.s, l.host, e, kShortWait), RequestResult::NotFound)
            << vcalc::ModelName(c.model);
        EXPECT_TRUE(l.HasMessage("has no variable " + e.FullName()));
        EXPECT_TRUE(l.dir.Entries().empty());
    }
}

// A TI-83 backup is received into a backup file that sends back whole.
TEST(RequestBackupTest, BackupSendsBackWhole) {
    for (bool held : {true, false}) {
        Link l(Model::Ti83);
        if (held) {
            std::string error;
            ASSERT_TRUE(l.calc.LoadFile(QUENBIX_FIXTURES "/files/ti83_backup.83b", error)) << error;
        } else {
            Load(l, "p", OneVariableFile(Model::Ti83, "PROG", 0x05, Bytes(30, 4)));
        }
        l.host.promptAnswers.push_back({PromptResult::Chosen, "saved.83b"});
        ASSERT_EQ(RequestBackup(l.s, l.host, kShortWait), RequestResult::Done);
        if (held) {
            EXPECT_EQ(ReadFileBytes("saved.83b"),
                      ReadFileBytes(QUENBIX_FIXTURES "/files/ti83_backup.83b"));
        }
        // Sent back to a calculator on its receive screen, it arrives in its three parts.
        const Bytes saved = ReadFileBytes("saved.83b");
        Link back(Model::Ti83);
        WriteFileBytes("saved.83b", saved);
        std::snprintf(back.s.FileName, sizeof back.s.FileName, "%s", "saved.83b");
        SendFile(back.s, back.host);
        SendEot(back.s, back.host);
        const vcalc::Variable* sentBack = nullptr;
        for (const auto& v : back.calc.Memory())
            if (v.backup) sentBack = &v;
        ASSERT_NE(sentBack, nullptr);
        const vcalc::Variable* original = nullptr;
        for (const auto& v : l.calc.Memory())
            if (v.backup) original = &v;
        if (original) {
            EXPECT_EQ(sentBack->header, original->header);
            EXPECT_EQ(sentBack->parts, original->parts);
        } else {
            EXPECT_EQ(sentBack->parts.size(), 3u);
        }
    }
}

TEST(SendSilentTest, StoresTheVariableWithoutTheReceiveScreen) {
    for (Model m : {Model::Ti83, Model::Ti86, Model::Ti89, Model::Ti92, Model::Ti92Plus,
                    Model::Ti83Plus, Model::Ti84Plus, Model::Ti89Titanium, Model::Voyage200}) {
        Link l(m);
        const Bytes file = OneVariableFile(m, "NEW", 0x04, Bytes{5, 6, 7});
        WriteFileBytes("new.file", file);
        ASSERT_EQ(SendSilent(l.s, l.host, "new.file", kShortWait), RequestResult::Done)
            << vcalc::ModelName(m);
        ASSERT_EQ(l.calc.Memory().size(), 1u) << vcalc::ModelName(m);
        EXPECT_EQ(l.calc.Memory()[0].name, "NEW");
        EXPECT_EQ(l.FromPc().front()[1], CmdRts);
        EXPECT_TRUE(l.calc.ProtocolErrors().empty()) << l.calc.ProtocolErrors().front();
    }
}

TEST(SendSilentTest, RefusalsSayWhy) {
    struct Case {
        Model model;
        bool locked; // else out of memory
        const char* why;
    };
    const Case cases[] = {{Model::Ti89, true, "locked or archived"},
                          {Model::Ti83, false, "NEW: it is out of memory (code 3)"},
                          {Model::Ti89, false, "NEW: it is out of memory (code 3)"}};
    for (const Case& c : cases) {
        Link l(c.model);
        Load(l, "old", OneVariableFile(c.model, "NEW", 0x04, Bytes{1}));
        if (c.locked)
            l.calc.Memory()[0].attribute = 1;
        else
            l.calc.Silent().SetMemoryCapacity(10);
        WriteFileBytes("new.file", OneVariableFile(c.model, "NEW", 0x04, Bytes(40, 5)));
        EXPECT_EQ(SendSilent(l.s, l.host, "new.file", kShortWait), RequestResult::Refused);
        EXPECT_TRUE(l.HasMessage(c.why)) << vcalc::ModelName(c.model);
        EXPECT_EQ(l.calc.Memory()[0].parts.size(), 1u);
        EXPECT_LT(l.calc.Memory()[0].parts[0].size(), 40u); // the old one is kept
    }
}

// The TI-83 and TI-86 count their memory one way: a variable that fits its free memory to the
// byte is taken from the receive screen and by a request to send alike, one a byte larger is
// refused out of memory by both, and the free memory listed after is the same.
TEST(SendSilentTest, MemoryIsCountedOneWayForBothSends) {
    for (Model m : {Model::Ti83, Model::Ti86}) {
        for (const bool silent : {false, true}) {
            for (const std::size_t size : {std::size_t{30}, std::size_t{31}}) {
                SCOPED_TRACE(std::string(vcalc::ModelName(m)) + (silent ? " silent " : " normal ") +
                             std::to_string(size));
                Link l(m);
                Load(l, "old", OneVariableFile(m, "OLD", 0x04, Bytes(20, 1)));
                l.calc.Silent().SetMemoryCapacity(20 + 30);
                WriteFileBytes("new.file", OneVariableFile(m, "NEW", 0x04, Bytes(size, 5)));
                l.s.PartCount = 1;
                if (silent) {
                    const RequestResult r = SendSilent(l.s, l.host, "new.file", kShortWait);
                    EXPECT_EQ(r, size == 30 ? RequestResult::Done : RequestResult::Refused);
                } else {
                    SendFile(l.s, l.host, "new.file");
                    EndOfBatch(l.s, l.host, EndRule::SingleFile);
                }
                const bool stored = l.calc.Memory().size() == 2;
                EXPECT_EQ(stored, size == 30);
                if (!stored) {
                    ASSERT_EQ(l.calc.Memory().size(), 1u);
                    EXPECT_EQ(l.calc.Memory()[0].name, "OLD");
                }
                l.s.Transferring = 1;
                Directory d;
                ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
                EXPECT_EQ(d.freeMemory, stored ? 0u : 30u);
            }
        }
    }
}

// A TI-86 takes a request to send with its name padded to 8 with spaces, as its listings give
// it; a file may hold the header unpadded.
TEST(SendSilentTest, Ti86NameIsPaddedWithSpaces) {
    Link l(Model::Ti86);
    const files::Ti8xEntryData entry{{3, 0, 0x12, 2, 'A', 'B'}, {{7, 8, 9}}};
    WriteFileBytes("ab.86p", files::WriteTi8xFile(6, std::span(&entry, 1)));
    ASSERT_EQ(SendSilent(l.s, l.host, "ab.86p", kShortWait), RequestResult::Done);
    EXPECT_EQ(l.FromPc().front(),
              Packet(0x06, CmdRts, {3, 0, 0x12, 2, 'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '}));
    ASSERT_EQ(l.calc.Memory().size(), 1u);
    EXPECT_EQ(l.calc.Memory()[0].name, "AB");
}

// The TI-92's header form for a silent send is uncertain in the documents: the one of a
// variable header (ending in 0x00) and the one of the printed example (ending in 0x03) both
// store the variable.
TEST(SendSilentTest, Ti92TakesBothHeaderForms) {
    for (std::uint8_t last : {0x00, 0x03}) {
        Link l(Model::Ti92);
        Bytes header = {5, 0, 0, 0, 0x04, 6, 'm', 'a', 'i', 'n', '\\', 'x', last};
        const Bytes rts = Packet(0x09, CmdRts, header);
        for (std::uint8_t b : rts)
            SendByte(l.s, l.host, b);
        std::uint8_t reply[8] = {};
        GetBlock(l.s, l.host, reply, 8, false);
        EXPECT_EQ(reply[1], CmdAck);
        EXPECT_EQ(reply[5], CmdCts);
        for (std::uint8_t b : {std::uint8_t{0x09}, CmdAck, std::uint8_t{0}, std::uint8_t{0}})
            SendByte(l.s, l.host, b);
        for (std::uint8_t b : Packet(0x09, CmdData, {0, 0, 0, 0, 0, 3, 1, 2, 3}))
            SendByte(l.s, l.host, b);
        GetBlock(l.s, l.host, reply, 4, false);
        SendEot(l.s, l.host);
        ASSERT_EQ(l.calc.Memory().size(), 1u) << int(last);
        EXPECT_EQ(l.calc.Memory()[0].name, "x");
        EXPECT_EQ(l.calc.Memory()[0].parts[0], (Bytes{0, 0, 0, 0, 0, 3, 1, 2, 3}));
    }
}

TEST(NoRequests, Ti82AndTi85SayWhatTheyHave) {
    for (Model m : {Model::Ti82, Model::Ti85}) {
        Link l(m);
        Directory d;
        EXPECT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Unsupported);
        EXPECT_EQ(RequestVariable(l.s, l.host, DirEntry{"", "A", 0, 0, 0, {}}, kShortWait),
                  RequestResult::Unsupported);
        EXPECT_EQ(RequestBackup(l.s, l.host, kShortWait), RequestResult::Unsupported);
        WriteFileBytes("a.file", OneVariableFile(m, "A", 0, Bytes{1}));
        EXPECT_EQ(SendSilent(l.s, l.host, "a.file", kShortWait), RequestResult::Unsupported);
        ASSERT_EQ(l.host.messages.size(), 4u);
        for (const auto& msg : l.host.messages) {
            EXPECT_NE(msg.text.find("does not answer requests from the PC"), std::string::npos)
                << msg.text;
            EXPECT_NE(msg.text.find("LINK menu"), std::string::npos);
        }
        EXPECT_TRUE(l.calc.Log().empty()); // nothing went over the cable
    }
}

TEST(NoAnswer, RequestEndsWithinItsWaitAndSaysWhatWasAsked) {
    Link l(Model::Ti86);
    l.calc.InjectFault(vcalc::Fault::NeverAnswer);
    Directory d;
    EXPECT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::NoAnswer);
    ASSERT_EQ(l.host.messages.size(), 1u);
    EXPECT_NE(l.host.messages[0].text.find("No answer from the calculator to the directory "
                                           "listing request within 0.3 s"),
              std::string::npos)
        << l.host.messages[0].text;
    EXPECT_NE(l.host.messages[0].text.find("TI-86"), std::string::npos);
}

TEST(ReadyAndVersion, Ti89FamilyTellsModelAndVersion) {
    struct Case {
        Model model;
        std::uint8_t id;
        bool hasVersion;
    };
    for (const Case c : {Case{Model::Ti89, 0x98, true}, Case{Model::Ti92Plus, 0x88, true},
                         Case{Model::Ti92, 0x89, false}}) {
        Link l(c.model);
        l.calc.Silent().SetBatteryLow(true);
        ReadyInfo r;
        ASSERT_EQ(ReadyCheck(l.s, l.host, r, kShortWait), RequestResult::Done);
        EXPECT_EQ(r.machineId, c.id);
        EXPECT_TRUE(r.ready);
        CalcVersion v;
        const RequestResult got = RequestVersion(l.s, l.host, v, kShortWait);
        if (!c.hasVersion) {
            EXPECT_EQ(got, RequestResult::NoAnswer);
            continue;
        }
        ASSERT_EQ(got, RequestResult::Done);
        EXPECT_EQ(v.Text(), "OS 2.09, boot code 1.07, hardware 2, batteries low");
        EXPECT_EQ(v.hardwareId, c.model == Model::Ti89 ? 3 : 1);
    }
}

} // namespace
} // namespace quenbix::test
