// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/file_layout.h"
#include "files/writers.h"
#include "link/packets.h"
#include "transfer/send.h"
#include "transfer/transfer_fixture.h"

namespace quenbix::test {
namespace {

const Bytes kHeaderA = {0x03, 0x00, 0x00, 0x01, 'A'};
const Bytes kHeaderB = {0x02, 0x00, 0x0C, 0x02, 'B', 'B'};
const Bytes kDataA = {1, 2, 3};
const Bytes kDataB = {9, 8};

struct SendTest : TransferFixture {
    void WriteTi85(const std::string& path, std::vector<files::Ti8xEntryData> entries) {
        WriteFileBytes(path, files::WriteTi8xFile(5, entries));
        SetFileName(path);
    }
    // The calculator takes a variable: acknowledge, clear to send, then acknowledges the data.
    void ScriptAccept(std::uint8_t id, const Bytes& header, const Bytes& data) {
        calc.Expect(2 + header.size() + 4);
        calc.Send(Ack(id));
        calc.Send(Cts(id));
        calc.Expect(4);
        calc.Expect(2 + data.size() + 4);
        calc.Send(Ack(id));
    }
    void Run() {
        s.Transferring = 1;
        s.PartCount = 1;
        SendFile(s, host);
    }
};

TEST_F(SendTest, EveryVariableGoesAsHeaderThenData) {
    WriteTi85("two.85g", {{kHeaderA, {kDataA}}, {kHeaderB, {kDataB}}});
    ScriptAccept(0x85, kHeaderA, kDataA);
    ScriptAccept(0x85, kHeaderB, kDataB);
    calc.Expect(4); // the end of transmission of the single-file rule
    calc.Send(Ack(0x85));
    Run();
    EXPECT_TRUE(EndOfBatch(s, host, EndRule::SingleFile));

    EXPECT_EQ(
        calc.FromPc(),
        Concat({DataPacket(5, CmdVar, kHeaderA), Ack(5), DataPacket(5, CmdData, kDataA),
                DataPacket(5, CmdVar, kHeaderB), Ack(5), DataPacket(5, CmdData, kDataB), Eot(5)}));
    EXPECT_TRUE(s.Transferring);
    EXPECT_EQ(host.statuses[0], "Sending two.85g...");
    EXPECT_EQ(host.statuses[1], "Sending two.85g: A...");
    EXPECT_EQ(host.statuses[2], "Sending two.85g: BB...");
    EXPECT_EQ(meter.Pos, 0);
    EXPECT_TRUE(calc.Done());
}

TEST_F(SendTest, RefusalCodes) {
    struct Case {
        std::uint8_t code;
        Bytes refusal; // as the calculator sends it
        Bytes fromPcAfterHeader;
    };
    const Case cases[] = {
        {2, DataPacket(0x85, CmdSkip, {2}), Ack(5)},      // skip: acknowledged
        {1, DataPacket(0x85, CmdSkip, {1}), {}},          // exit: nothing more
        {1, DataPacket(0x85, CmdSkip, {1, 0, 0, 0}), {}}, // a longer refusal
        // Out of memory refuses as a skip does: the calculator would take no data.
        {3, DataPacket(0x85, CmdSkip, {3}), Ack(5)},
        // No code at all, taken as consent: its checksum is still read off the cable.
        {0, DataPacket(0x85, CmdSkip, {}), Concat({Ack(5), DataPacket(5, CmdData, kDataA)})},
    };
    for (const Case& c : cases) {
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        host.statuses.clear();
        WriteTi85("two.85g", {{kHeaderA, {kDataA}}, {kHeaderB, {kDataB}}});
        calc2.Expect(2 + kHeaderA.size() + 4);
        calc2.Send(Ack(0x85));
        calc2.Send(c.refusal);
        if (c.code == 2 || c.code == 3) calc2.Expect(4);
        if (c.code == 0) {
            calc2.Expect(4);
            calc2.Expect(2 + kDataA.size() + 4);
            calc2.Send(Ack(0x85));
            calc2.Expect(2 + kHeaderB.size() + 4);
            calc2.Send(Ack(0x85));
            calc2.Send(DataPacket(0x85, CmdSkip, {1}));
        }
        // A cable out of step would wait for ever: give up long after a sound run has ended.
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps > 500) StopTransfer(s);
        };
        Run();
        host.onPump = nullptr;
        SCOPED_TRACE(c.code);
        EXPECT_TRUE(s.Transferring); // a batch goes on with its next file
        EXPECT_EQ(calc2.FromPc(),
                  Concat({DataPacket(5, CmdVar, kHeaderA), c.fromPcAfterHeader,
                          c.code == 0 ? DataPacket(5, CmdVar, kHeaderB) : Bytes{}}));
        EXPECT_TRUE(calc2.Done());
        if (c.code != 0) {
            ASSERT_FALSE(host.refusals.empty());
            EXPECT_EQ(host.refusals.back(), (std::pair<std::string, int>{"A", c.code}));
        }
    }
}

TEST_F(SendTest, BackupGoesInItsParts) {
    const Bytes header = {0x10, 0x00, 0x1D, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    for (bool fourParts : {false, true}) {
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        host.statuses.clear();
        s.Ti86Backup = fourParts;
        std::vector<Bytes> parts = {{1}, {2, 2}, {3, 3, 3}, {4}};
        if (!fourParts) parts.pop_back();
        files::Ti8xEntryData entry{header, parts};
        WriteFileBytes("b.86b", files::WriteTi8xFile(6, std::span(&entry, 1)));
        SetFileName("b.86b");
        const int n = fourParts ? 4 : 3;
        calc2.Expect(2 + header.size() + 4);
        calc2.Send(Ack(0x86));
        calc2.Send(Cts(0x86));
        calc2.Expect(4);
        for (int i = 0; i < n; ++i) {
            calc2.Expect(2 + parts[static_cast<std::size_t>(i)].size() + 4);
            calc2.Send(Ack(0x86));
        }
        if (fourParts) {
            calc2.Expect(4); // the end of transmission
            calc2.Send(Ack(0x86));
        }
        Run();
        EXPECT_EQ(s.PartCount, n);
        EXPECT_EQ(host.statuses.size(), 1u); // no status with a name for a backup
        // Three parts alone get no end of transmission; four do.
        EXPECT_EQ(EndOfBatch(s, host, EndRule::SingleFile), fourParts);
        EXPECT_TRUE(calc2.Done());
    }
}

TEST_F(SendTest, FileThatCannotBeOpenedIsReportedWithWhy) {
    std::filesystem::create_directory("adir.85p");
    {
        std::ofstream big("big.85p", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(files::kMaxCalcFileSize));
        big.put('\0');
    }
    for (const auto& [name, text] : {
             std::pair{"nothing-here.85p",
                       "Unable to open 'nothing-here.85p': No such file or directory."},
             std::pair{"adir.85p", "Unable to open 'adir.85p': not a regular file."},
             std::pair{"big.85p", "Unable to open 'big.85p': it is 16777217 bytes long, too "
                                  "large for a calculator file."},
         }) {
        SCOPED_TRACE(name);
        host.messages.clear();
        SetFileName(name);
        Run();
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].title, "Error");
        EXPECT_EQ(host.messages[0].text, text);
        EXPECT_FALSE(s.Transferring);
        EXPECT_TRUE(calc.FromPc().empty());
    }
}

TEST_F(SendTest, FileWithoutSignatureIsSentOnlyWhenTheUserAgrees) {
    WriteFileBytes("plain.txt", Bytes(60, 'x'));
    SetFileName("plain.txt");
    host.yesNoAnswers = {MsgAnswer::No};
    Run();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Not a valid TI file.\n \tContinue?");
    EXPECT_EQ(host.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_FALSE(s.Transferring);
    EXPECT_TRUE(calc.FromPc().empty());
}

TEST_F(SendTest, DamagedFileIsRefusedBeforeAnythingIsSent) {
    Bytes file = files::WriteTi8xFile(5, std::vector<files::Ti8xEntryData>{{kHeaderA, {kDataA}}});
    file[55] = 0xF0; // a header length past the end of the file
    WriteFileBytes("bad.85n", file);
    SetFileName("bad.85n");
    Run();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("bad.85n"), std::string::npos);
    EXPECT_FALSE(s.Transferring);
    EXPECT_TRUE(calc.FromPc().empty());
}

// A file whose checksum does not hold is sent only when the user agrees (default No). A
// TI-89/92 backup, whose file keeps only its last part's sum, is not asked about.
TEST_F(SendTest, FileWithAWrongChecksumIsSentOnlyWhenTheUserAgrees) {
    Bytes bad = files::WriteTi8xFile(5, std::vector<files::Ti8xEntryData>{{kHeaderA, {kDataA}}});
    bad[bad.size() - 3] ^= 1; // a data byte
    files::Ti89Record rec;
    rec.bytes[0] = 'b';
    rec.bytes[8] = 0x1D;
    const Bytes backup = files::WriteTi89VarFile(
        8, false, Bytes{'m', 'a', 'i', 'n'}, rec,
        std::vector<Bytes>{{0, 0, 0, 0, 0, 3, 'a'}, {0, 0, 0, 0, 'b'}, {0, 0, 0, 0, 'c'}});
    struct Case {
        const char* what;
        Bytes file;
        MsgAnswer answer;
        bool asked;
        bool sent;
    };
    const Case cases[] = {
        {"No", bad, MsgAnswer::No, true, false},
        {"Yes", bad, MsgAnswer::Yes, true, true},
        {"TI-89 backup", backup, MsgAnswer::No, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        host.messages.clear();
        WriteFileBytes("f", c.file);
        SetFileName("f");
        calc2.Expect(1); // a header begins, if one is sent
        host.yesNoAnswers = {c.answer};
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps > 200) StopTransfer(s);
        };
        Run();
        host.onPump = nullptr;
        EXPECT_EQ(HasMessage("The file 'f' is damaged: its checksum does not hold."), c.asked);
        EXPECT_EQ(!calc2.FromPc().empty(), c.sent);
    }
}

TEST_F(SendTest, StopInTheMiddleOfTheDataSendsNothingMore) {
    WriteTi85("big.85n", {{kHeaderA, {Bytes(300, 7)}}, {kHeaderB, {kDataB}}});
    calc.Expect(2 + kHeaderA.size() + 4);
    calc.Send(Ack(0x85));
    calc.Send(Cts(0x85));
    calc.Expect(4);
    host.onRepaint = [this](const Meter& m) {
        if (m.LastCount > 100) StopTransfer(s);
    };
    Run();
    EXPECT_FALSE(s.Transferring);
    EXPECT_FALSE(EndOfBatch(s, host, EndRule::Batch));
    EXPECT_LT(calc.FromPc().size(), 2 + kHeaderA.size() + 4 + 4 + 300u);
    EXPECT_EQ(line.PcDriven(), 3);
}

Bytes Ti89Header(const std::string& full, std::uint8_t type, std::uint32_t size) {
    Bytes h = {static_cast<std::uint8_t>(size + 2),
               static_cast<std::uint8_t>((size + 2) >> 8),
               0,
               0,
               type,
               static_cast<std::uint8_t>(full.size())};
    h.insert(h.end(), full.begin(), full.end());
    h.push_back(0);
    return h;
}

Bytes Ti89Data(const Bytes& data) {
    Bytes d = {0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(data.size())};
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

TEST_F(SendTest, Ti89FolderOptionsShapeTheNames) {
    std::vector<files::Ti89GroupVar> vars = {
        {{'m', 'a', 'i', 'n'}, {'a'}, 0x2D, Ti89Data({1})},
        {{'m', 'a', 'i', 'n'}, {'b'}, 0x2D, Ti89Data({2})},
        {{'t', 'e', 's', 't'}, {'c'}, 0x2D, Ti89Data({3})},
    };
    struct Case {
        bool toFold, sendFold;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {false, false, {"main\\a", "main\\b", "test\\c"}},
        {true, false, {"prog\\a", "prog\\b", "prog\\c"}},
        {false, true, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        s.Ti89ToFold = c.toFold;
        s.Ti89SendFold = c.sendFold;
        s.Ti89MenuOnly = 0; // an end of transmission after every variable
        std::snprintf(s.Ti89Folder, sizeof s.Ti89Folder, "prog");
        WriteFileBytes("g.89g", files::WriteTi89GroupFile(8, false, vars));
        SetFileName("g.89g");
        Bytes expected;
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes header = Ti89Header(c.names[i], 0x2D, 1);
            const Bytes data = Ti89Data({static_cast<std::uint8_t>(i + 1)});
            calc2.Expect(2 + header.size() + 4);
            calc2.Send(Ack(0x98));
            calc2.Send(Cts(0x98));
            calc2.Expect(4);
            calc2.Expect(2 + data.size() + 4);
            calc2.Send(Ack(0x98));
            calc2.Expect(4);
            calc2.Send(Ack(0x98));
            expected = Concat({expected, DataPacket(8, CmdVar, header), Ack(8),
                               DataPacket(8, CmdData, data), Eot(8)});
        }
        Run();
        EXPECT_EQ(calc2.FromPc(), expected);
        EXPECT_TRUE(calc2.Done());
        EXPECT_FALSE(EndOfBatch(s, host, EndRule::Batch)); // the variables ended themselves
    }
}

TEST(EndOfBatchTest, Rules) {
    struct Case {
        std::uint8_t calcType;
        bool menuOnly;
        int partCount;
        bool batch, single;
    };
    const Case cases[] = {
        {5, false, 1, true, true},   {5, false, 3, true, false}, {5, false, 4, true, true},
        {8, false, 1, false, false}, {8, true, 1, true, true},   {9, true, 3, true, true},
    };
    for (const Case& c : cases) {
        for (EndRule rule : {EndRule::Batch, EndRule::SingleFile}) {
            ScriptedCalculator calc;
            VirtualLine line(&calc);
            LinkState s;
            ScriptedHost host;
            s.Port = &line;
            s.Speed = 0;
            SetCalcType(s, c.calcType);
            s.Ti89MenuOnly = c.menuOnly;
            s.PartCount = static_cast<std::int16_t>(c.partCount);
            s.Transferring = 1;
            calc.Expect(4);
            calc.Send(Ack(0x80 | c.calcType));
            const bool want = rule == EndRule::Batch ? c.batch : c.single;
            EXPECT_EQ(EndOfBatch(s, host, rule), want);
            EXPECT_EQ(calc.FromPc(), want ? Eot(c.calcType) : Bytes{});
            s.Transferring = 0; // after a failure or a stop nothing is sent
            EXPECT_FALSE(EndOfBatch(s, host, rule));
        }
    }
}

} // namespace
} // namespace quenbix::test

namespace quenbix::test {
namespace {

TEST_F(SendTest, StopWhereTheCalculatorFallsSilent) {
    enum class Point { Header, Clearance };
    for (Point p : {Point::Header, Point::Clearance}) {
        ScriptedCalculator calc2;
        VirtualLine line2(&calc2);
        s.Port = &line2;
        WriteTi85("one.85n", {{kHeaderA, {kDataA}}});
        calc2.Expect(2 + kHeaderA.size() + 4);
        if (p == Point::Clearance) calc2.Send(Ack(0x85)); // acknowledged, never cleared
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps == 20) StopTransfer(s);
        };
        Run();
        host.onPump = nullptr;
        EXPECT_FALSE(s.Transferring);
        EXPECT_FALSE(EndOfBatch(s, host, EndRule::SingleFile));
        EXPECT_EQ(calc2.FromPc(), DataPacket(5, CmdVar, kHeaderA)); // nothing after the header
        EXPECT_EQ(line2.PcDriven(), 3);
    }
}

} // namespace
} // namespace quenbix::test
