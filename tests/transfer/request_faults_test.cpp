// The PC's requests against a calculator that lies, loops or vanishes: listings that never end,
// answers from another model, replies that do not fit, a cable cut part way. Each ends with one
// message that says what came, a failure, and no file that was not asked for whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cables/virtual_line.h"
#include "files/file_info.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/directory.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/request_link.h"
#include "transfer/requests.h"
#include "transfer/send.h"
#include "transfer/transfer_fixture.h"
#include "vcalc/silent_link.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {
namespace {

using vcalc::Model;
using vcalc::VirtualCalculator;

constexpr std::chrono::milliseconds kShortWait{300};

void LoadVariables(Link& l, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = "V" + std::to_string(i);
        WriteFileBytes("load", OneVariableFile(l.calc.model(), name, 0x00, Bytes(9, 1)));
        std::string error;
        ASSERT_TRUE(l.calc.LoadFile("load", error)) << error;
        std::filesystem::remove("load");
    }
}

// A listing that never ends (empty parts for ever, damaged entries for ever) and one longer
// than the limit are given up with one message that says so, and fail.
TEST(ListingLimit, EndlessOrOverlongListingIsGivenUpWithOneMessage) {
    struct Case {
        Model model;
        bool endless; // else more variables than the limit
    };
    const Case cases[] = {{Model::Ti89, true}, {Model::Ti92Plus, true}, {Model::Ti92, true},
                          {Model::Ti83, true}, {Model::Ti86, true},     {Model::Ti83, false},
                          {Model::Ti89, false}};
    for (const Case& c : cases) {
        Link l(c.model);
        if (c.endless)
            l.calc.InjectFault(vcalc::Fault::EndlessListing);
        else
            LoadVariables(l, 6);
        RequestOptions options{kShortWait};
        options.listingLimit = 5;
        Directory d;
        EXPECT_EQ(ListDirectory(l.s, l.host, d, options), RequestResult::Failed)
            << vcalc::ModelName(c.model);
        EXPECT_NE(l.OnlyMessage().find("listing ran on past 5 entries without its end"),
                  std::string::npos)
            << vcalc::ModelName(c.model) << ": " << l.OnlyMessage();
    }
}

// Damaged entries are left out and said once, however many there are.
TEST(ScriptedRequest, DamagedListingEntriesAreSaidOnce) {
    Scripted f(kTi83);
    f.calc.Expect(17); // the listing request
    f.calc.Send(Concat({Ack(0x83), DataPacket(0x83, CmdData, {0x10, 0x27})}));
    f.calc.Expect(4);
    Bytes bad = DataPacket(0x83, CmdVar, {5, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0});
    bad.back() ^= 1;
    for (int i = 0; i < 3; ++i) {
        f.calc.Send(bad);
        f.calc.Expect(4);
    }
    f.calc.Send(DataPacket(0x83, CmdVar, {5, 0, 0, 'B', 0, 0, 0, 0, 0, 0, 0}));
    f.calc.Expect(4);
    f.calc.Send(Eot(0x83));
    f.calc.Expect(4);
    Directory d;
    EXPECT_EQ(ListDirectory(f.s, f.host, d, {kShortWait}), RequestResult::Done);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].name, "B");
    EXPECT_EQ(d.damagedEntries, 3u);
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_NE(f.host.messages[0].text.find("3 damaged"), std::string::npos)
        << f.host.messages[0].text;
}

// A packet of another model in the middle of a request is refused: nothing is saved and the
// model chosen stays.
TEST(ScriptedRequest, AnswerFromAnotherModelIsRefusedAndTheModelStays) {
    Scripted f(kTi83);
    const Bytes header = {3, 0, 0x01, 'R', 'O', 'G', 'A', 0, 0, 0, 0};
    f.calc.Expect(17); // the request for ROGA
    f.calc.Send(Concat({Ack(0x83), DataPacket(0x85, CmdVar, header)}));
    DirEntry e;
    e.name = "ROGA";
    e.type = 0x01;
    e.header = header;
    EXPECT_EQ(RequestVariable(f.s, f.host, e, {kShortWait}), RequestResult::Failed);
    EXPECT_EQ(f.s.CalcType, kTi83);
    EXPECT_TRUE(f.dir.Entries().empty());
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_NE(f.host.messages[0].text.find("machine ID 0x85 (a TI-85)"), std::string::npos)
        << f.host.messages[0].text;
    EXPECT_NE(f.host.messages[0].text.find("the calculator chosen is the TI-83"),
              std::string::npos);
}

// The bytes of a silent send of one 3-byte variable named A: the request to send, the PC's
// acknowledge, the data packet.
struct SilentSendSizes {
    std::uint8_t calcId;
    std::size_t rts, ack, data;
};
SilentSendSizes SizesOf(Model m) {
    if (m == Model::Ti89) return {0x98, 19, 4, 15}; // "main\A": 13 header bytes; 3 + 10 data
    return {0x83, 17, 4, 9};
}

// A header or data packet answered with ERR (the calculator found it damaged) is sent again; one
// the calculator never takes ends the send with a message and a failure, and no end of
// transmission follows as if it had arrived.
TEST(SendRetries, PacketAnsweredWithErrIsSentAgainThenGivenUp) {
    struct Case {
        Model model;
        bool header; // ERR to the request to send, else to the data
        int errs;
    };
    const Case cases[] = {{Model::Ti83, false, 1}, {Model::Ti83, false, 4}, {Model::Ti89, false, 1},
                          {Model::Ti89, false, 4}, {Model::Ti83, true, 2},  {Model::Ti89, true, 4}};
    for (const Case& c : cases) {
        Scripted f(vcalc::CalcTypeOf(c.model));
        WriteFileBytes("a.file", OneVariableFile(c.model, "A", 0x00, {1, 2, 3}));
        const SilentSendSizes z = SizesOf(c.model);
        const Bytes err = Packet(z.calcId, CmdErr);
        const bool given = c.errs >= 4;
        std::size_t expected = 0; // bytes from the PC
        const int headerErrs = c.header ? c.errs : 0;
        const int dataErrs = c.header ? 0 : c.errs;
        for (int i = 0; i < headerErrs; ++i) {
            f.calc.Expect(z.rts);
            f.calc.Send(err);
            expected += z.rts;
        }
        if (headerErrs < 4) {
            f.calc.Expect(z.rts);
            f.calc.Send(Concat({Ack(z.calcId), Cts(z.calcId)}));
            f.calc.Expect(z.ack);
            expected += z.rts + z.ack;
            for (int i = 0; i < dataErrs; ++i) {
                f.calc.Expect(z.data);
                f.calc.Send(err);
                expected += z.data;
            }
            if (dataErrs < 4) {
                f.calc.Expect(z.data);
                f.calc.Send(Ack(z.calcId));
                f.calc.Expect(4); // the end of transmission
                f.calc.Send(Ack(z.calcId));
                expected += z.data + 4;
            }
        }
        const RequestResult r = SendSilent(f.s, f.host, "a.file", {kShortWait});
        const std::string which =
            vcalc::ModelName(c.model) + (c.header ? " header " : " data ") + std::to_string(c.errs);
        EXPECT_EQ(r, given ? RequestResult::Failed : RequestResult::Done) << which;
        EXPECT_EQ(f.calc.FromPc().size(), expected) << which;
        EXPECT_TRUE(f.calc.Done()) << which;
        if (given) {
            EXPECT_NE(f.Messages().find("damaged (ERR, checksum error) each of the 4 times"),
                      std::string::npos)
                << which << ": " << f.Messages();
        } else {
            EXPECT_TRUE(f.host.messages.empty()) << which << ": " << f.Messages();
        }
    }
}

// A request to send answered with what fits neither the acknowledge nor the clearance is named,
// not waited on until it looks like silence.
TEST(SendRetries, RequestToSendAnsweredOutOfTurnSaysWhatCame) {
    struct Case {
        Bytes answer;
        const char* named;
    };
    const Case cases[] = {
        {Packet(0x83, CmdCont), "with CONT (0x78) where its acknowledge"},
        {Concat({Ack(0x83), Packet(0x83, CmdVar, {1, 2, 3})}),
         "with VAR (0x06) where a clear to send or a refusal"},
        {Concat({Ack(0x83), Packet(0x83, CmdErr)}), "with ERR (0x5A) where a clear to send"}};
    for (const Case& c : cases) {
        Scripted f(kTi83);
        WriteFileBytes("a.file", OneVariableFile(Model::Ti83, "A", 0x00, {1, 2, 3}));
        f.calc.Expect(17);
        f.calc.Send(c.answer);
        EXPECT_EQ(SendSilent(f.s, f.host, "a.file", {kShortWait}), RequestResult::Failed);
        ASSERT_EQ(f.host.messages.size(), 1u) << f.Messages();
        EXPECT_NE(f.Messages().find(std::string("the request to send A ") + c.named),
                  std::string::npos)
            << f.Messages();
    }
}

// A data packet answered with anything but the acknowledge (or an ERR) of the calculator that
// cleared the header may not be stored: the send fails, names what came, and sends nothing
// more (no end of transmission as if the data had arrived). Silent and receive-screen sends.
TEST(SendRetries, DataAnsweredWithoutItsAcknowledgeSaysWhatCame) {
    struct Case {
        Model model;
        std::uint8_t headerCommand; // CmdRts: silent send, CmdVar: to the receive screen
        Bytes reply;                // to the data packet
        const char* named;
    };
    const Case cases[] = {
        {Model::Ti83, CmdRts, Packet(0x83, CmdSkip, {2}, true), "with SKIP (0x36) where its ack"},
        {Model::Ti83, CmdVar, Cts(0x83), "with CTS (0x09) where its acknowledge"},
        {Model::Ti83, CmdRts, Ack(0x85), "machine ID 0x85 answered the data of A"},
        {Model::Ti83, CmdVar, Ack(0x82), "machine ID 0x82 answered the data of A"},
        {Model::Ti83, CmdRts, DataPacket(0x83, CmdVar, {1, 2, 3}), "with VAR (0x06) where"},
        {Model::Ti89, CmdRts, Packet(0x98, CmdSkip, {1, 0, 0, 0, 0}, true), "with SKIP (0x36)"},
        {Model::Ti89, CmdVar, Packet(0x98, CmdEot), "with EOT (0x92) where its acknowledge"},
        {Model::Ti89, CmdRts, Ack(0x88), "machine ID 0x88 answered the data of main\\A"},
        {Model::Ti89, CmdVar, Packet(0x98, CmdCont), "with CONT (0x78) where"}};
    for (const Case& c : cases) {
        Scripted f(vcalc::CalcTypeOf(c.model));
        WriteFileBytes("a.file", OneVariableFile(c.model, "A", 0x00, {1, 2, 3}));
        const SilentSendSizes z = SizesOf(c.model);
        f.calc.Expect(z.rts);
        f.calc.Send(Concat({Ack(z.calcId), Cts(z.calcId)}));
        f.calc.Expect(z.ack + z.data);
        f.calc.Send(c.reply);
        const std::string which = vcalc::ModelName(c.model) +
                                  (c.headerCommand == CmdRts ? " silent: " : " send: ") + c.named;
        if (c.headerCommand == CmdRts) {
            EXPECT_EQ(SendSilent(f.s, f.host, "a.file", {kShortWait}), RequestResult::Failed)
                << which;
        } else {
            SendFile(f.s, f.host, "a.file", CmdVar);
            EXPECT_EQ(f.s.Transferring, 0) << which;
            EXPECT_FALSE(EndOfBatch(f.s, f.host, EndRule::Batch)) << which;
        }
        EXPECT_EQ(f.calc.FromPc().size(), z.rts + z.ack + z.data) << which;
        ASSERT_EQ(f.host.messages.size(), 1u) << which << ": " << f.Messages();
        EXPECT_NE(f.Messages().find(c.named), std::string::npos) << which << ": " << f.Messages();
    }
}

// A TI-83's answer to a request: its acknowledge and the variable header; after the PC's
// acknowledge and clearance its own acknowledge and the data parts, each acknowledged; then
// what follows.
void ScriptTi83Answer(ScriptedCalculator& c, const Bytes& header, const std::vector<Bytes>& parts,
                      const Bytes& after = {}) {
    c.Expect(17); // the request
    c.Send(Concat({Ack(0x83), DataPacket(0x83, CmdVar, header)}));
    c.Expect(8); // acknowledge, clear to send
    c.Send(Ack(0x83));
    for (const Bytes& p : parts) {
        c.Send(DataPacket(0x83, CmdData, p));
        c.Expect(4);
    }
    c.Send(after);
}

DirEntry Ti83Entry(const Bytes& header) {
    DirEntry e;
    e.name = "A";
    e.type = header.size() > 2 ? header[2] : 0;
    e.header = header;
    return e;
}

// A variable whose header gives another size than its data, or a backup whose header gives
// other part sizes than its parts (or none), is not saved, and a file holding it is damaged for
// info.
TEST(ScriptedRequest, HeaderThatContradictsItsDataIsRefusedAndDamagedForInfo) {
    struct Case {
        Bytes header;
        std::vector<Bytes> parts;
        const char* problem;
    };
    const Bytes name = {'A', 0, 0, 0, 0, 0, 0, 0};
    auto header = [&](std::vector<std::uint8_t> lead, bool named) {
        if (named) lead.insert(lead.end(), name.begin(), name.end());
        return lead;
    };
    const Case cases[] = {
        {header({7, 0, 0x05}, true), {Bytes(507, 1)}, "gives 7 data bytes, the block holds 507"},
        {header({0xFF, 0xFF, 0x05}, true), {Bytes(3, 1)}, "gives 65535 data bytes"},
        {{100, 0, 0x13, 5, 0, 7, 0, 0, 0},
         {Bytes(60, 1), Bytes(40, 2), Bytes(20, 3)},
         "gives 100 data bytes, the block holds 60"},
        {{60, 0, 0x13, 40},
         {Bytes(60, 1), Bytes(40, 2), Bytes(20, 3)},
         "of 4 bytes holds no size for it"},
    };
    for (const Case& c : cases) {
        Scripted f(kTi83);
        ScriptTi83Answer(f.calc, c.header, c.parts);
        const bool backup = c.parts.size() > 1;
        f.host.promptAnswers.push_back({PromptResult::Chosen, "saved.83b", 0});
        const RequestResult r =
            backup ? RequestBackup(f.s, f.host, {kShortWait})
                   : RequestVariable(f.s, f.host, Ti83Entry(c.header), {kShortWait});
        EXPECT_EQ(r, RequestResult::Failed) << c.problem;
        EXPECT_TRUE(f.dir.Entries().empty()) << c.problem;
        EXPECT_NE(f.Messages().find(c.problem), std::string::npos) << f.Messages();
        EXPECT_TRUE(f.calc.Done()) << c.problem;

        const files::Ti8xEntryData entry{c.header, c.parts};
        const Bytes file = files::WriteTi8xFile(kTi83, std::span(&entry, 1));
        const files::FileInfo info = files::DescribeFile(file, "f.83p");
        EXPECT_NE(info.error.find(c.problem), std::string::npos) << info.error;
        EXPECT_NE(info.error.find("the file is damaged"), std::string::npos) << info.error;

        // Sent only after a Yes: No sends nothing.
        Scripted send(kTi83);
        WriteFileBytes("f.83p", file);
        send.host.yesNoAnswers.push_back(MsgAnswer::No);
        EXPECT_EQ(SendSilent(send.s, send.host, "f.83p", {kShortWait}), RequestResult::Failed);
        EXPECT_NE(send.Messages().find("is damaged: " + std::string("entry 1")), std::string::npos)
            << send.Messages();
        EXPECT_TRUE(send.calc.FromPc().empty()) << c.problem;
    }
}

// A backup part that goes wrong is named by its place in the backup: another packet where it
// was due, or damaged data.
TEST(ScriptedRequest, BackupPartThatGoesWrongIsNamed) {
    const Bytes header = {9, 0, 0x13, 5, 0, 7, 0, 0, 0};
    const Bytes p1(9, 1), p2(5, 2), p3(7, 3);
    Bytes damaged = DataPacket(0x83, CmdData, p2);
    damaged.back() ^= 1;
    struct Case {
        std::vector<Bytes> parts; // sent whole
        Bytes after;
        const char* message;
    };
    const Case cases[] = {
        {{p1, p2}, Eot(0x83), "sent EOT (0x92) where part 3 of 3 of the backup was due"},
        {{p1}, Packet(0x83, CmdCont), "sent CONT (0x78) where part 2 of 3 of the backup"},
    };
    for (const Case& c : cases) {
        Scripted f(kTi83);
        ScriptTi83Answer(f.calc, header, c.parts, c.after);
        f.host.promptAnswers.push_back({PromptResult::Chosen, "saved.83b", 0});
        EXPECT_EQ(RequestBackup(f.s, f.host, {kShortWait}), RequestResult::Failed);
        ASSERT_EQ(f.host.messages.size(), 1u) << f.Messages();
        EXPECT_NE(f.Messages().find(c.message), std::string::npos) << f.Messages();
        EXPECT_TRUE(f.dir.Entries().empty());
    }
    Scripted f(kTi83);
    ScriptTi83Answer(f.calc, header, {p1});
    f.calc.Send(damaged);
    f.calc.Expect(4);
    f.calc.Send(DataPacket(0x83, CmdData, p3));
    f.calc.Expect(4);
    f.host.promptAnswers.push_back({PromptResult::Chosen, "saved.83b", 0});
    EXPECT_EQ(RequestBackup(f.s, f.host, {kShortWait}), RequestResult::Failed);
    ASSERT_EQ(f.host.messages.size(), 1u) << f.Messages();
    EXPECT_NE(f.Messages().find("Part 2 of 3 of the backup arrived damaged"), std::string::npos)
        << f.Messages();
    EXPECT_TRUE(f.dir.Entries().empty());
}

// The calculator's reply to the PC's clear to send that is not its acknowledge (the data
// sent at once, an EOT, a refusal) is named, not read as the acknowledge and waited past until
// it looks like silence; nothing is saved. Requests, the version request, and the receives
// from the calculator's link menu.
TEST(ScriptedRequest, ClearanceAnsweredWithoutItsAcknowledgeSaysWhatCame) {
    enum class Path { Get, GroupFetch, Version, Receive, ReceiveGroup };
    struct Case {
        Path path;
        Bytes reply; // to the clear to send
        const char* named;
    };
    const Bytes data = DataPacket(0x83, CmdData, {1, 2, 3});
    const Case cases[] = {
        {Path::Get, Eot(0x83), "sent EOT (0x92) where the acknowledge of the clear to send"},
        {Path::Get, data, "sent DATA (0x15) where the acknowledge"},
        {Path::GroupFetch, data, "the request for A with an unexpected packet, DATA (0x15)"},
        {Path::GroupFetch, Packet(0x83, CmdSkip, {1}, true), "unexpected packet, SKIP (0x36)"},
        {Path::Version, DataPacket(0x98, CmdData, Bytes(14, 1)),
         "the version request with an unexpected packet, DATA (0x15)"},
        {Path::Receive, Eot(0x83), "sent EOT (0x92) where the acknowledge of the clear to send"},
        {Path::ReceiveGroup, data, "sent DATA (0x15) where the acknowledge"}};
    const Bytes header = {3, 0, 0x01, 'A', 0, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        Scripted f(c.path == Path::Version ? kTi89 : kTi83);
        const std::string which = std::to_string(static_cast<int>(c.path)) + " " + c.named;
        if (c.path == Path::Version) {
            f.calc.Expect(4); // the version request
            f.calc.Send(Ack(0x98));
            f.calc.Expect(4); // clear to send
        } else if (c.path == Path::Receive || c.path == Path::ReceiveGroup) {
            f.calc.Send(DataPacket(0x83, CmdVar, header));
            f.calc.Expect(8); // acknowledge, clear to send
        } else {
            f.calc.Expect(17); // the request for A
            f.calc.Send(Concat({Ack(0x83), DataPacket(0x83, CmdVar, header)}));
            f.calc.Expect(8); // acknowledge, clear to send
        }
        f.calc.Send(c.reply);
        switch (c.path) {
        case Path::Get:
            EXPECT_EQ(RequestVariable(f.s, f.host, Ti83Entry(header), {kShortWait}),
                      RequestResult::Failed)
                << which;
            break;
        case Path::GroupFetch: {
            FetchedVar out;
            EXPECT_EQ(FetchVariable(f.s, f.host, Ti83Entry(header), out, {kShortWait}),
                      RequestResult::Failed)
                << which;
            break;
        }
        case Path::Version: {
            CalcVersion v;
            EXPECT_EQ(RequestVersion(f.s, f.host, v, {kShortWait}), RequestResult::Failed) << which;
            break;
        }
        case Path::Receive:
            ReceiveVars(f.s, f.host);
            break;
        case Path::ReceiveGroup:
            f.host.promptAnswers.push_back({PromptResult::Chosen, "g", 0});
            HandleReceiveGroup(f.s, f.host);
            break;
        }
        EXPECT_EQ(f.s.Transferring, 0) << which;
        ASSERT_EQ(f.host.messages.size(), 1u) << which << ": " << f.Messages();
        EXPECT_NE(f.Messages().find(c.named), std::string::npos) << which << ": " << f.Messages();
        EXPECT_TRUE(f.dir.Entries().empty()) << which;
    }
}

// A calculator asked for one variable that answers with another (a TI-89 asked for main\hello,
// a TI-83 asked for A): refused, as a file of its own and into a group, since saved under the
// name that came it could replace another file than the one asked for.
TEST(ScriptedRequest, AnswerWithAnotherNameIsRefused) {
    for (bool ti89 : {true, false}) {
        for (bool group : {false, true}) {
            Scripted f(ti89 ? kTi89 : kTi83);
            DirEntry e;
            Bytes header;
            if (ti89) {
                const std::string other = "other";
                header = {1, 0, 0, 0, 0x2D, static_cast<std::uint8_t>(other.size())};
                header.insert(header.end(), other.begin(), other.end());
                header.push_back(0);
                e.folder = "main";
                e.name = "hello";
                e.type = 0x2D;
                f.calc.Expect(22); // the request for main\hello
                f.calc.Send(Concat({Ack(0x98), DataPacket(0x98, CmdVar, header)}));
                f.calc.Expect(8); // acknowledge, clear to send
                f.calc.Send(
                    Concat({Ack(0x98), DataPacket(0x98, CmdData, {0, 0, 0, 0, 0, 1, 'x'})}));
                f.calc.Expect(4);
                f.calc.Send(Eot(0x98));
                f.calc.Expect(4);
            } else {
                e = Ti83Entry({1, 0, 0x05, 'A', 0, 0, 0, 0, 0, 0, 0});
                ScriptTi83Answer(f.calc, {1, 0, 0x05, 'B', 0, 0, 0, 0, 0, 0, 0}, {{7}});
            }
            FetchedVar v;
            const RequestResult r = group ? FetchVariable(f.s, f.host, e, v, {kShortWait})
                                          : RequestVariable(f.s, f.host, e, {kShortWait});
            const std::string which = std::string(ti89 ? "ti89" : "ti83") + (group ? " group" : "");
            EXPECT_EQ(r, RequestResult::Failed) << which;
            EXPECT_TRUE(f.dir.Entries().empty()) << which;
            const std::string said = ti89 ? "answered the request for main\\hello with main\\other"
                                          : "answered the request for A with B";
            EXPECT_NE(f.Messages().find(said), std::string::npos) << which << f.Messages();
            EXPECT_TRUE(f.calc.Done()) << which;
        }
    }
}

// A request the calculator answers with ERR is sent again, at most 4 times in all.
TEST(SendRetries, RequestAnsweredWithErrIsSentAgainThenGivenUp) {
    for (int errs : {1, 4}) {
        Scripted f(kTi83);
        for (int i = 0; i < errs; ++i) {
            f.calc.Expect(17); // the listing request
            f.calc.Send(Packet(0x83, CmdErr));
        }
        if (errs < 4) {
            f.calc.Expect(17);
            f.calc.Send(Concat({Ack(0x83), DataPacket(0x83, CmdData, {0x10, 0x27})}));
            f.calc.Expect(4);
            f.calc.Send(Eot(0x83));
            f.calc.Expect(4);
        }
        Directory d;
        const RequestResult r = ListDirectory(f.s, f.host, d, {kShortWait});
        EXPECT_EQ(r, errs < 4 ? RequestResult::Done : RequestResult::Failed) << errs;
        EXPECT_TRUE(f.calc.Done()) << errs;
        EXPECT_EQ(f.calc.FromPc().size(), errs < 4 ? 17u * (errs + 1) + 8 : 17u * 4) << errs;
        if (errs == 4) {
            EXPECT_NE(f.Messages().find("found the directory listing request damaged (ERR, "
                                        "checksum error) each of the 4 times"),
                      std::string::npos)
                << f.Messages();
        }
    }
}

} // namespace
} // namespace quenbix::test
