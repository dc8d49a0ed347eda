// SPDX-License-Identifier: GPL-3.0-or-later
// The TI-83 Plus family, TI-89 Titanium and Voyage 200 on the link port: packets byte for byte
// against the link notes' examples, the archive flag both ways, version answers, Flash
// applications both ways, operating systems refused, and calculators that lie or vanish in the
// middle of the new conversations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "cables/virtual_line.h"
#include "files/flash_file.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "support/scripted_calculator.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/directory.h"
#include "transfer/flash_transfer.h"
#include "transfer/group_fetch.h"
#include "transfer/requests.h"
#include "transfer/screenshot.h"
#include "transfer/send.h"
#include "transfer/usb_transfers.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {
namespace {

using vcalc::VirtualCalculator;

constexpr RequestOptions kShortWait{std::chrono::milliseconds(100)};

// Cuts the cable after so many line accesses: from then on the calculator is gone (both lines
// released, nothing moves).
struct CuttableLine : LinePeer {
    explicit CuttableLine(VirtualCalculator& c) : calc(c) {}
    std::uint8_t Step(std::uint8_t pc) override {
        ++accesses;
        if (cutAt >= 0 && accesses > cutAt) return 3;
        return calc.Step(pc);
    }
    bool WaitForChange(std::uint8_t pc, std::chrono::microseconds max, int stopFd) override {
        if (cutAt >= 0 && accesses > cutAt) return true;
        return calc.WaitForChange(pc, max, stopFd);
    }
    VirtualCalculator& calc;
    long accesses = 0;
    long cutAt = -1;
};

struct Link {
    explicit Link(Model m) : calc(m), peer(calc), line(&peer) {
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        SetCalcModel(s, m);
    }
    std::vector<Bytes> FromPc() const {
        std::vector<Bytes> out;
        for (const auto& p : calc.Log())
            if (p.fromPc) out.push_back(p.bytes);
        return out;
    }
    std::string Messages() const {
        std::string all;
        for (const auto& m : host.messages)
            all += m.text + "\n";
        return all;
    }
    const vcalc::Variable* Held(const std::string& name) {
        for (const auto& v : calc.Memory())
            if (v.name == name) return &v;
        return nullptr;
    }
    TempDir dir;
    VirtualCalculator calc;
    CuttableLine peer;
    VirtualLine line;
    LinkState s;
    ScriptedHost host;
};

// HELLO as the notes' example has it: Disp "HELLO", 10 data bytes (length word 8 + tokens).
const Bytes kHelloData = {0x08, 0x00, 0xDE, 0x2A, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x2A};

Bytes Ti83PlusFile(const std::string& name, std::uint8_t type, const Bytes& data,
                   std::uint8_t version = 0, std::uint8_t flag = 0) {
    Bytes header =
        vcalc::BuildVarHeader(Model::Ti83Plus, static_cast<std::uint32_t>(data.size()), type, name);
    header[11] = version;
    header[12] = flag;
    const files::Ti8xEntryData entry{header, {data}};
    return files::WriteTi8xFile(0x23, std::span(&entry, 1));
}

void Load(Link& l, const Bytes& file) {
    WriteFileBytes("load.file", file);
    std::string error;
    ASSERT_TRUE(l.calc.LoadFile("load.file", error)) << error;
    std::filesystem::remove("load.file");
}

// A one-variable file of a model outside the TI-83 Plus family.
Bytes OtherModelFile(Model m) {
    const Bytes data = {1, 2, 3};
    if (!vcalc::IsTi89Family(m)) {
        const files::Ti8xEntryData entry{vcalc::BuildVarHeader(m, 3, 0x05, "A"), {data}};
        return files::WriteTi8xFile(vcalc::CalcTypeOf(m), std::span(&entry, 1));
    }
    files::Ti89Record r;
    r.bytes[0] = 'a';
    r.bytes[8] = 0x12;
    const std::vector<Bytes> parts = {{0, 0, 0, 0, 0, 3, 1, 2, 3}};
    const Bytes folder = {'m', 'a', 'i', 'n'};
    return files::WriteTi89VarFile(8, m == Model::Voyage200, folder, r, parts);
}

DirEntry Hello() {
    DirEntry e;
    e.name = "HELLO";
    e.type = 0x05;
    e.header = vcalc::BuildVarHeader(Model::Ti83Plus, 0, 0x05, "HELLO");
    return e;
}

// The notes' computed examples, built by the PC byte for byte. (The notes' examples whose
// printed checksums do not hold are elsewhere: the backup RTS and manual VAR print 75 02 for
// D3 02, the OS headers 7D 02 for A4 00.)
TEST(NotesExamples, Ti83PlusRequestsAreSentByteForByte) {
    {
        Link l(Model::Ti84Plus);
        Load(l, Ti83PlusFile("HELLO", 0x05, kHelloData));
        EXPECT_EQ(RequestVariable(l.s, l.host, Hello(), kShortWait), RequestResult::Done);
        ASSERT_FALSE(l.FromPc().empty());
        EXPECT_EQ(l.FromPc()[0], (Bytes{0x23, 0xA2, 0x0D, 0x00, 0x00, 0x00, 0x05, 0x48, 0x45, 0x4C,
                                        0x4C, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x79, 0x01}));
    }
    {
        Link l(Model::Ti83Plus);
        Directory d;
        EXPECT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
        EXPECT_EQ(l.FromPc()[0], (Bytes{0x23, 0xA2, 0x0D, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x00}));
    }
    // The silent send of HELLO to the archive (--archive) and to RAM: request to send, the PC's
    // acknowledge of the clear to send, the data, the end of transmission.
    for (const bool archive : {true, false}) {
        SCOPED_TRACE(archive ? "archive" : "RAM");
        Link l(Model::Ti84Plus);
        l.s.SendToArchive = archive;
        WriteFileBytes("hello.8xp", Ti83PlusFile("HELLO", 0x05, kHelloData));
        EXPECT_EQ(SendSilent(l.s, l.host, "hello.8xp", kShortWait), RequestResult::Done)
            << l.Messages();
        const std::vector<Bytes> sent = l.FromPc();
        ASSERT_EQ(sent.size(), 4u);
        Bytes rts = {0x23, 0xC9, 0x0D, 0x00, 0x0A, 0x00, 0x05, 0x48, 0x45, 0x4C,
                     0x4C, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x80, 0x03, 0x02};
        if (!archive) {
            rts[16] = 0x00;
            rts[17] = 0x83;
            rts[18] = 0x01;
        }
        EXPECT_EQ(sent[0], rts);
        EXPECT_EQ(sent[1], (Bytes{0x23, 0x56, 0x00, 0x00}));
        EXPECT_EQ(sent[2], (Bytes{0x23, 0x15, 0x0A, 0x00, 0x08, 0x00, 0xDE, 0x2A, 0x48, 0x45, 0x4C,
                                  0x4C, 0x4F, 0x2A, 0xAE, 0x02}));
        EXPECT_EQ(sent[3], (Bytes{0x23, 0x92, 0x00, 0x00}));
        // It is held where it was sent, and a listing says so.
        const vcalc::Variable* held = l.Held("HELLO");
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->attribute, archive ? 3 : 0);
        Directory d;
        l.s.Transferring = 1;
        ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
        ASSERT_EQ(d.entries.size(), 1u);
        EXPECT_EQ(d.entries[0].attribute, archive ? kAttributeArchived : 0);
    }
}

// The silent send's end of transmission: acknowledged or not (the notes show none), the send is
// done and the variable held.
TEST(SilentSend, EndOfTransmissionWithOrWithoutAcknowledge) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged ? "acknowledged" : "not acknowledged");
        Link l(Model::Ti83Plus);
        l.calc.SetEotAcknowledge(acknowledged);
        WriteFileBytes("hello.8xp", Ti83PlusFile("HELLO", 0x05, kHelloData));
        EXPECT_EQ(SendSilent(l.s, l.host, "hello.8xp", kShortWait), RequestResult::Done)
            << l.Messages();
        EXPECT_TRUE(l.host.messages.empty()) << l.Messages();
        ASSERT_NE(l.Held("HELLO"), nullptr);
        EXPECT_EQ(l.s.Transferring, 1);
    }
}

// A variable received keeps its archived flag and version byte in the file it is saved into,
// so that it goes back to the archive as it came.
TEST(Archive, AReceivedVariableKeepsItsFlagAndVersion) {
    for (Model m : {Model::Ti83Plus, Model::Ti84Plus}) {
        Link l(m);
        const Bytes file = Ti83PlusFile("HELLO", 0x05, kHelloData, 0x01, 0x80);
        Load(l, file);
        ASSERT_EQ(RequestVariable(l.s, l.host, Hello(), kShortWait), RequestResult::Done)
            << l.Messages();
        ASSERT_FALSE(l.host.savedFiles.empty());
        EXPECT_EQ(ReadFileBytes(l.host.savedFiles.back()), file);
    }
}

// A TI-89 Titanium's or Voyage 200's locked and archived variables keep their attribute in the
// files they are fetched into, one by one (the file comes back byte for byte) and as a group,
// whose extension is the model's.
TEST(Archive, Ti89FamilyAttributesStayInTheFiles) {
    const struct {
        Model model;
        const char* group;
    } models[] = {{Model::Ti89Titanium, "grp.89G"}, {Model::Voyage200, "grp.v2g"}};
    for (const auto& c : models) {
        SCOPED_TRACE(SpecOf(c.model).title);
        Link l(c.model);
        std::vector<Bytes> loaded;
        for (std::uint8_t attribute : {1, 3}) {
            files::Ti89Record r;
            r.bytes[0] = 'v';
            r.bytes[1] = static_cast<std::uint8_t>('0' + attribute);
            r.bytes[8] = 0x12;
            r.bytes[9] = attribute;
            const std::vector<Bytes> parts = {{0, 0, 0, 0, 0, 3, 1, 2, attribute}};
            loaded.push_back(
                files::WriteTi89VarFile(c.model, false, Bytes{'m', 'a', 'i', 'n'}, r, parts));
            Load(l, loaded.back());
        }
        Directory d;
        ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
        ASSERT_EQ(d.entries.size(), 2u);
        std::vector<const DirEntry*> all;
        for (const DirEntry& e : d.entries) {
            all.push_back(&e);
            l.s.Transferring = 1;
            ASSERT_EQ(RequestVariable(l.s, l.host, e, kShortWait), RequestResult::Done)
                << l.Messages();
            const Bytes& want = loaded[e.name == "v1" ? 0 : 1];
            EXPECT_EQ(ReadFileBytes(l.host.savedFiles.back()), want) << e.name;
        }
        l.s.Transferring = 1;
        GroupFetchOptions options;
        options.request = kShortWait;
        const GroupFetchResult g = FetchGroup(l.s, l.host, all, "grp", options);
        ASSERT_TRUE(g.Whole()) << l.Messages();
        EXPECT_EQ(g.path, c.group);
        const Bytes group = ReadFileBytes(g.written);
        auto walk = files::WalkTi89File(group, g.written);
        ASSERT_TRUE(walk.ok()) << walk.error;
        for (const auto& e : walk.value->entries) {
            if (e.folder) continue;
            EXPECT_EQ(e.attribute, e.name[1] - '0') << e.name;
        }
    }
}

// Over the TI-89 Titanium's own USB port the archived flag comes as an attribute of its own:
// the file's entry keeps it as the link port's listing gives it (3).
TEST(Archive, UsbTitaniumVariableKeepsItsArchivedAttribute) {
    for (bool archived : {false, true}) {
        UsbVariableData v;
        v.entry.name = {"main", "abc"};
        v.entry.type = 0x12;
        v.archived = archived;
        v.data = {0, 3, 1, 2, 3};
        Bytes bytes;
        files::ReceivedName formed;
        std::string error;
        ASSERT_TRUE(BuildUsbVariableFile(dusb::UsbSpecOf(dusb::UsbModel::Ti89Titanium), v, bytes,
                                         formed, error))
            << error;
        auto walk = files::WalkTi89File(bytes, "abc");
        ASSERT_TRUE(walk.ok()) << walk.error;
        EXPECT_EQ(walk.value->entries.at(0).attribute, archived ? 3 : 0);
    }
}

// What the calculator refuses is said, and nothing on it changes: a variable of a name it holds
// archived, a variable for a newer OS, an archive send to a model without an archive flag.
TEST(Archive, RefusalsAreSaidAndChangeNothing) {
    {
        Link l(Model::Ti84Plus);
        Load(l, Ti83PlusFile("HELLO", 0x05, kHelloData, 0, 0x80));
        WriteFileBytes("new.8xp", Ti83PlusFile("HELLO", 0x05, Bytes{0x01, 0x00, 0x3F}));
        SendFile(l.s, l.host, "new.8xp");
        EXPECT_NE(l.Messages().find("holds in its archive"), std::string::npos) << l.Messages();
        EXPECT_EQ(l.Held("HELLO")->parts[0], kHelloData);
        // The silent send is refused too.
        l.s.Transferring = 1;
        EXPECT_EQ(SendSilent(l.s, l.host, "new.8xp", kShortWait), RequestResult::Refused);
        EXPECT_EQ(l.Held("HELLO")->parts[0], kHelloData);
    }
    {
        // Version 0x25: OS 2.30 and the clock. The 83 Plus's OS 1.19 refuses it, the 84 Plus takes
        // it.
        const Bytes clock = Ti83PlusFile("CLOCK", 0x05, kHelloData, 0x25);
        Link old(Model::Ti83Plus);
        WriteFileBytes("clock.8xp", clock);
        SendFile(old.s, old.host, "clock.8xp");
        EXPECT_NE(old.Messages().find("version byte is 0x25"), std::string::npos) << old.Messages();
        EXPECT_EQ(old.Held("CLOCK"), nullptr);
        Link newer(Model::Ti84Plus);
        WriteFileBytes("clock.8xp", clock);
        SendFile(newer.s, newer.host, "clock.8xp");
        EXPECT_NE(newer.Held("CLOCK"), nullptr) << newer.Messages();
    }
    for (Model m : {Model::Ti89Titanium, Model::Voyage200, Model::Ti83}) {
        SCOPED_TRACE(vcalc::ModelName(m));
        Link l(m);
        l.s.SendToArchive = 1;
        WriteFileBytes("x.file", OtherModelFile(m));
        SendFile(l.s, l.host, "x.file");
        EXPECT_NE(l.Messages().find("takes no archive flag over the link"), std::string::npos)
            << l.Messages();
        EXPECT_TRUE(l.FromPc().empty());
        EXPECT_EQ(l.s.Transferring, 0);
    }
}

// The version answers the notes quote, from a calculator that follows the script: the model
// each names, and the PC's packets byte for byte. The quoted full packets' checksums hold.
TEST(NotesExamples, VersionAnswersNameTheModel) {
    EXPECT_EQ(DataPacket(0x73, CmdData, {0x02, 0x16, 0x01, 0x00, 0x00, 0x03, 0x09, 0x01, 0, 0, 0}),
              (Bytes{0x73, 0x15, 0x0B, 0x00, 0x02, 0x16, 0x01, 0x00, 0x00, 0x03, 0x09, 0x01, 0x00,
                     0x00, 0x00, 0x26, 0x00}));
    EXPECT_EQ(DataPacket(0x98, CmdData,
                         {0x03, 0x01, 0x01, 0x03, 0x00, 0x02, 0x09, 0x01, 0, 0, 0, 0, 0, 0x09}),
              (Bytes{0x98, 0x15, 0x0E, 0x00, 0x03, 0x01, 0x01, 0x03, 0x00, 0x02,
                     0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x1D, 0x00}));
    struct Case {
        std::uint8_t id;
        Bytes data;
        std::optional<Model> model;
        const char* text; // what the probe prints
    };
    const Case cases[] = {
        {0x73,
         {0x01, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x09, 0x01, 0, 0, 0},
         Model::Ti83Plus,
         "TI-83 Plus: OS 1.12, boot code 1.00, batteries good"},
        {0x73,
         {0x01, 0x12, 0x01, 0x00, 0x00, 0x01, 0x09, 0x01, 0xCE, 0x20, 0x20},
         Model::Ti83Plus,
         "TI-83 Plus Silver Edition: OS 1.18, boot code 1.00, batteries good"},
        {0x73,
         {0x02, 0x16, 0x01, 0x00, 0x01, 0x03, 0x09, 0x01, 0, 0, 0},
         Model::Ti84Plus,
         "TI-84 Plus Silver Edition: OS 2.22, boot code 1.00, batteries low"},
        {0x73,
         {0x04, 0x02, 0x01, 0x00, 0x00, 0x05, 0x09, 0x01, 0, 0, 0},
         Model::Ti84PlusCSE,
         "TI-84 Plus C Silver Edition: OS 4.02, boot code 1.00, batteries good"},
        {0x73,
         {0x02, 0x37, 0x01, 0x00, 0x02, 0x07, 0x09, 0x01, 0, 0, 0},
         std::nullopt,
         "unknown model of the TI-83 Plus family: OS 2.55, boot code 1.00, batteries good"},
        {0x98,
         {0x03, 0x01, 0x01, 0x03, 0x00, 0x02, 0x09, 0x01, 0, 0, 0, 0, 0, 0x09},
         Model::Ti89Titanium,
         "TI-89 Titanium: OS 3.01, boot code 1.03, hardware 3, batteries good"},
        {0x88,
         {0x02, 0x09, 0x01, 0x02, 0x00, 0x02, 0x09, 0x01, 0, 0, 0, 0, 0, 0x08},
         Model::Voyage200,
         "Voyage 200: OS 2.09, boot code 1.02, hardware 3, batteries good"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        ScriptedCalculator calc;
        VirtualLine line(&calc);
        LinkState s;
        ScriptedHost host;
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        SetCalcModel(s, c.id == 0x73   ? Model::Ti84Plus
                        : c.id == 0x98 ? Model::Ti89
                                       : Model::Ti92Plus);
        s.Transferring = 1;
        calc.Expect(4);
        calc.Send(Packet(c.id, CmdAck));
        calc.Expect(4);
        calc.Send(Concat({Packet(c.id, CmdAck), DataPacket(c.id, CmdData, c.data)}));
        calc.Expect(4);
        CalcVersion v;
        ASSERT_EQ(RequestVersion(s, host, v, kShortWait), RequestResult::Done);
        EXPECT_EQ(ModelFromVersion(v), c.model);
        EXPECT_EQ(VersionModelText(v) + ": " + v.Text(), c.text);
        const std::uint8_t pc = c.id == 0x73 ? 0x23 : 0x08;
        EXPECT_EQ(calc.FromPc(),
                  Concat({Packet(pc, CmdVer), Packet(pc, CmdCts), Packet(pc, CmdAck)}));
    }
}

// A TI-83 Plus family application of two pages: its own header names it (80 48 + 8 bytes).
files::FlashObject Ti83PlusApp() {
    files::FlashObject app;
    app.name = "Hello";
    Bytes first = {0x80, 0x0F, 0, 0,    0x01, 0x20, 0x80, 0x48, 'H',  'e',  'l',  'l', 'o',
                   0,    0,    0, 0x80, 0x21, 0x01, 0x80, 0x31, 0x02, 0x80, 0x81, 0x02};
    for (int i = 0; first.size() < 300; ++i)
        first.push_back(static_cast<std::uint8_t>(i * 13));
    Bytes second(200);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    app.segments = {{0, 0x4000, first}, {1, 0x4000, second}};
    return app;
}

files::FlashObject Ti89App(Model m) {
    files::FlashObject app;
    app.device = SpecOf(m).calcId;
    app.name = "hello";
    app.intelHex = false;
    app.binary.resize(9000);
    for (std::size_t i = 0; i < app.binary.size(); ++i)
        app.binary[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return app;
}

Bytes Built(const files::FlashObject& o) {
    auto built = files::BuildFlashFile(o);
    EXPECT_TRUE(built.ok()) << built.error;
    return built.ok() ? *built.value : Bytes{};
}

std::size_t Count(const std::vector<Bytes>& packets, std::uint8_t cmd) {
    return static_cast<std::size_t>(
        std::count_if(packets.begin(), packets.end(),
                      [cmd](const Bytes& p) { return p.size() > 1 && p[1] == cmd; }));
}

// An application goes to the calculator and comes back into a Flash file with the same bytes,
// on every model that holds applications; the listing shows it in the archive.
TEST(FlashApps, SentListedAndFetchedBack) {
    for (Model m : {Model::Ti83Plus, Model::Ti84Plus, Model::Ti89Titanium, Model::Voyage200}) {
        SCOPED_TRACE(vcalc::ModelName(m));
        const bool plus = SpecOf(m).family == Family::Ti83Plus;
        Link l(m);
        const files::FlashObject app = plus ? Ti83PlusApp() : Ti89App(m);
        WriteFileBytes("app.file", Built(app));
        SendFile(l.s, l.host, "app.file");
        EXPECT_TRUE(l.calc.ProtocolErrors().empty());
        const vcalc::Variable* held = l.Held(app.name);
        ASSERT_NE(held, nullptr) << l.Messages();
        const std::vector<Bytes> sent = l.FromPc();
        if (plus) {
            ASSERT_EQ(held->parts.size(), 2u);
            EXPECT_EQ(held->parts[0], app.segments[0].data);
            EXPECT_EQ(held->parts[1], app.segments[1].data);
            // The notes' first block header, and the next one 128 bytes on.
            ASSERT_GE(sent.size(), 5u);
            EXPECT_EQ(sent[0], (Bytes{0x23, 0x06, 0x0A, 0x00, 0x80, 0x00, 0x24, 0x00, 0x00, 0x80,
                                      0x00, 0x40, 0x00, 0x00, 0x64, 0x01}));
            EXPECT_EQ(sent[3], (Bytes{0x23, 0x06, 0x0A, 0x00, 0x80, 0x00, 0x24, 0x00, 0x00, 0x80,
                                      0x80, 0x40, 0x00, 0x00, 0xE4, 0x01}));
            EXPECT_EQ(Count(sent, CmdVar), 5u); // 128 + 128 + 44, then 128 + 72
        } else {
            ASSERT_EQ(held->parts.size(), 1u);
            EXPECT_EQ(held->parts[0], app.binary);
            EXPECT_EQ(Count(sent, CmdRts), 1u);
            EXPECT_EQ(Count(sent, CmdCont), 2u); // three 4 KB blocks
        }
        EXPECT_EQ(sent.back(), Packet(SpecOf(m).pcId, CmdEot));
        // The application's own end of transmission ends the batch: no second one follows.
        EXPECT_FALSE(EndOfBatch(l.s, l.host, EndRule::SingleFile));
        EXPECT_EQ(Count(l.FromPc(), CmdEot), 1u);

        l.s.Transferring = 1;
        Directory d;
        ASSERT_EQ(ListDirectory(l.s, l.host, d, kShortWait), RequestResult::Done);
        const auto it = std::find_if(d.entries.begin(), d.entries.end(),
                                     [](const DirEntry& e) { return e.type == kTypeApp; });
        ASSERT_NE(it, d.entries.end());
        EXPECT_EQ(it->name, app.name);
        if (plus) {
            EXPECT_EQ(it->attribute, kAttributeArchived);
        }

        l.s.Transferring = 1;
        ASSERT_EQ(RequestVariable(l.s, l.host, *it, kShortWait), RequestResult::Done)
            << l.Messages();
        ASSERT_FALSE(l.host.savedFiles.empty());
        const Bytes got = ReadFileBytes(l.host.savedFiles.back());
        const auto flash = files::ReadFlashFile(got, "got");
        ASSERT_TRUE(flash.ok()) << flash.error;
        EXPECT_EQ(flash.value->objectPart().nameText(), app.name);
        EXPECT_EQ(flash.value->objectPart().device, SpecOf(m).calcId);
        const auto image = files::DecodeFlashPart(got, flash.value->objectPart(), "got");
        ASSERT_TRUE(image.ok()) << image.error;
        if (plus) {
            ASSERT_EQ(image.value->segments.size(), 2u);
            EXPECT_EQ(image.value->segments[0].data, app.segments[0].data);
            EXPECT_EQ(image.value->segments[1].page, 1);
            EXPECT_EQ(image.value->segments[1].data, app.segments[1].data);
        } else {
            ASSERT_EQ(image.value->segments.size(), 1u);
            EXPECT_EQ(image.value->segments[0].data, app.binary);
        }
    }
}

// The notes' request for the application SmartPad, byte for byte; the calculator holds none.
TEST(FlashApps, RequestForAnAbsentApplication) {
    Link l(Model::Ti84Plus);
    DirEntry e;
    e.name = "SmartPad";
    e.type = kTypeApp;
    EXPECT_EQ(RequestVariable(l.s, l.host, e, kShortWait), RequestResult::NotFound);
    EXPECT_EQ(l.FromPc()[0], (Bytes{0x23, 0xA2, 0x0B, 0x00, 0x00, 0x00, 0x24, 0x53, 0x6D, 0x61,
                                    0x72, 0x74, 0x50, 0x61, 0x64, 0x40, 0x03}));
    EXPECT_NE(l.Messages().find("holds no application SmartPad"), std::string::npos);
    EXPECT_TRUE(l.dir.Entries().empty());
}

// An operating system file is refused before anything goes over the cable; one offered all the
// same is refused by the calculator (the notes' OS header, its checksum the rule's A4 00 where
// the notes print 7D 02; the TI-89 Titanium's OS request to send as quoted).
TEST(FlashApps, OperatingSystemsAreRefused) {
    for (Model m : {Model::Ti84Plus, Model::Ti89Titanium}) {
        SCOPED_TRACE(vcalc::ModelName(m));
        Link l(m);
        files::FlashObject os = SpecOf(m).family == Family::Ti83Plus ? Ti83PlusApp() : Ti89App(m);
        os.dataType = files::kFlashOs;
        os.name = "basecode";
        WriteFileBytes("os.file", Built(os));
        SendFile(l.s, l.host, "os.file");
        EXPECT_NE(l.Messages().find("is an operating system"), std::string::npos) << l.Messages();
        EXPECT_TRUE(l.FromPc().empty());
        EXPECT_TRUE(l.calc.Memory().empty());
    }
    struct Offer {
        Model model;
        std::uint8_t cmd;
        Bytes header;
        Bytes packet; // as it goes over the wire
    };
    const Offer offers[] = {
        {Model::Ti84Plus,
         CmdVar,
         {0x00, 0x01, 0x23, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00},
         {0x23, 0x06, 0x0A, 0x00, 0x00, 0x01, 0x23, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0xA4,
          0x00}},
        {Model::Ti89Titanium,
         CmdRts,
         {0xB3, 0x4E, 0x14, 0x00, 0x23, 0x00, 0x08, 0x00, 0x09},
         {0x08, 0xC9, 0x09, 0x00, 0xB3, 0x4E, 0x14, 0x00, 0x23, 0x00, 0x08, 0x00, 0x09, 0x49,
          0x01}},
    };
    for (const Offer& o : offers) {
        SCOPED_TRACE(vcalc::ModelName(o.model));
        Link l(o.model);
        request_detail::SendRequestPacket(l.s, l.host, o.cmd, o.header);
        std::uint8_t answer[4 + 4] = {};
        GetBlock(l.s, l.host, answer, sizeof answer, false);
        EXPECT_EQ(l.FromPc()[0], o.packet);
        EXPECT_EQ(answer[1], CmdAck);
        EXPECT_EQ(answer[5], CmdSkip);
        EXPECT_TRUE(l.calc.Memory().empty());
    }
}

// A calculator that vanishes at any point of a Flash transfer or a version request: the PC
// ends with a message within its wait, no file is written, and the calculator keeps no half
// application.
TEST(Vanishing, CableCutAnywhereInTheNewConversations) {
    struct Conversation {
        const char* what;
        Model model;
        std::function<void(Link&)> prepare;
        std::function<bool(Link&)> run; // true when it finished
        bool silentWhenUnanswered = false;
    };
    const auto sendApp = [](Link& l) {
        SendFlashFile(l.s, l.host, ReadFileBytes("app.file"), "app.file", kShortWait);
        return l.s.Transferring != 0;
    };
    const auto getApp = [](Link& l) {
        DirEntry e;
        e.name = l.calc.Memory().front().name;
        e.type = kTypeApp;
        return RequestVariable(l.s, l.host, e, kShortWait) == RequestResult::Done;
    };
    const auto version = [](Link& l) {
        CalcVersion v;
        return RequestVersion(l.s, l.host, v, kShortWait) == RequestResult::Done;
    };
    const auto writeApp = [](Model m) {
        return [m](Link&) {
            WriteFileBytes("app.file", Built(SpecOf(m).family == Family::Ti83Plus ? Ti83PlusApp()
                                                                                  : Ti89App(m)));
        };
    };
    const auto loadApp = [](Model m) {
        return [m](Link& l) {
            Load(l, Built(SpecOf(m).family == Family::Ti83Plus ? Ti83PlusApp() : Ti89App(m)));
        };
    };
    const Conversation conversations[] = {
        {"send to a TI-84 Plus", Model::Ti84Plus, writeApp(Model::Ti84Plus), sendApp},
        {"send to a Voyage 200", Model::Voyage200, writeApp(Model::Voyage200), sendApp},
        {"get from a TI-83 Plus", Model::Ti83Plus, loadApp(Model::Ti83Plus), getApp},
        {"get from a TI-89 Titanium", Model::Ti89Titanium, loadApp(Model::Ti89Titanium), getApp},
        {"version of a TI-84 Plus", Model::Ti84Plus, [](Link&) {}, version, true},
    };
    for (const Conversation& c : conversations) {
        long whole = 0;
        {
            Link l(c.model);
            c.prepare(l);
            ASSERT_TRUE(c.run(l)) << c.what << ": " << l.Messages();
            whole = l.peer.accesses;
        }
        for (int part = 1; part <= 5; ++part) {
            SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(part) + "/6");
            Link l(c.model);
            c.prepare(l);
            const std::size_t held = l.calc.Memory().size();
            const auto before = l.dir.Entries();
            l.peer.cutAt = whole * part / 6;
            EXPECT_FALSE(c.run(l));
            // A version request nobody answered at all is said by its caller (the probe).
            const bool said =
                l.Messages().find("No answer from the calculator") != std::string::npos;
            EXPECT_TRUE(said || (c.silentWhenUnanswered && l.host.messages.empty()))
                << l.Messages();
            EXPECT_EQ(l.dir.Entries(), before); // no file, and no temporary file left
            l.calc.EndSession();
            EXPECT_EQ(l.calc.Memory().size(), held);
        }
    }
}

// Screen shots: 96 x 64 from the TI-83 Plus family; the C SE's colour screen is not asked for
// (its link-port screen shot is not known), and an answer of another size is not taken for a
// screen, whatever model sent it.
TEST(ScreenShots, NewModelsGiveTheirScreenOrSaySo) {
    for (Model m : {Model::Ti83Plus, Model::Ti84Plus, Model::Ti89Titanium, Model::Voyage200}) {
        SCOPED_TRACE(vcalc::ModelName(m));
        Link l(m);
        ScreenShot(l.s, l.host);
        ASSERT_EQ(l.host.screens.size(), 1u) << l.Messages();
        EXPECT_EQ(l.host.screens[0].width, SpecOf(m).screen.width);
        EXPECT_EQ(l.host.screens[0].height, SpecOf(m).screen.height);
    }
    {
        Link l(Model::Ti84PlusCSE);
        ScreenShot(l.s, l.host);
        EXPECT_TRUE(l.host.screens.empty());
        EXPECT_TRUE(l.FromPc().empty());
        EXPECT_NE(l.Messages().find("Screen shot not supported on this model"), std::string::npos)
            << l.Messages();
    }
    {
        TempDir dir;
        ScriptedCalculator calc;
        VirtualLine line(&calc);
        LinkState s;
        ScriptedHost host;
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        SetCalcModel(s, Model::Ti84Plus);
        s.Transferring = 1;
        calc.Expect(4);
        calc.Send(Concat({Packet(0x73, CmdAck), DataPacket(0x73, CmdData, Bytes(1200, 0x55))}));
        ScreenShot(s, host);
        EXPECT_TRUE(host.screens.empty());
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_NE(
            host.messages[0].text.find("of 1200 bytes where a TI-84 Plus sends a screen of 768"),
            std::string::npos)
            << host.messages[0].text;
    }
}

// The backup the TI-83 Plus family is asked for (the TI-83's request with a 13-byte header)
// is saved, and goes back whole.
TEST(Backups, Ti83PlusBackupOnRequestGoesBackWhole) {
    Link l(Model::Ti84Plus);
    Load(l, Ti83PlusFile("HELLO", 0x05, kHelloData));
    l.host.promptAnswers = {{PromptResult::Chosen, "mine.8xb", 0}};
    ASSERT_EQ(RequestBackup(l.s, l.host, kShortWait), RequestResult::Done) << l.Messages();
    EXPECT_EQ(l.FromPc()[0], (Bytes{0x23, 0xA2, 0x0D, 0x00, 0x00, 0x00, 0x13, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0x13, 0x00}));
    const Bytes file = ReadFileBytes("mine.8xb");
    Link back(Model::Ti84Plus);
    WriteFileBytes("mine.8xb", file);
    SendFile(back.s, back.host, "mine.8xb");
    ASSERT_EQ(back.calc.Memory().size(), 1u) << back.Messages();
    EXPECT_TRUE(back.calc.Memory()[0].backup);
    EXPECT_EQ(back.calc.Memory()[0].parts.size(), 3u);
    // What it holds writes the same file again (its data section; the comment is its own).
    std::string error;
    const auto dumped = back.calc.DumpTo(back.dir.path().string(), error);
    ASSERT_EQ(dumped.size(), 1u) << error;
    const Bytes again = ReadFileBytes(dumped[0]);
    ASSERT_EQ(again.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + 53, file.end(), again.begin() + 53));
}

// A calculator that lies in its answers: a Flash block outside a page, an application longer
// than it announced, a version answer too short. Each ends with a message and a failure, and
// no file is written.
TEST(Lying, FlashAndVersionAnswersThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        Model model;
        // The calculator's answers, each after so many bytes from the PC.
        std::vector<std::pair<std::size_t, Bytes>> script;
        std::function<RequestResult(LinkState&, LinkHost&)> run;
        const char* message;
    };
    const auto getApp = [](LinkState& s, LinkHost& host) {
        DirEntry e;
        e.name = "App";
        e.type = kTypeApp;
        return RequestVariable(s, host, e, kShortWait);
    };
    const auto version = [](LinkState& s, LinkHost& host) {
        CalcVersion v;
        return RequestVersion(s, host, v, kShortWait);
    };
    const Bytes outside = {0x80, 0x00, 0x24, 0x00, 0x00, 0x80, 0xF0, 0x7F, 0x00, 0x00};
    const Bytes announced = {10, 0, 0, 0, 0x24, 3, 'A', 'p', 'p', 0x04};
    const Case cases[] = {
        {"a block past its page",
         Model::Ti84Plus,
         {{17, Concat({Packet(0x73, CmdAck), DataPacket(0x73, CmdVar, outside)})},
          {8, Concat({Packet(0x73, CmdAck), DataPacket(0x73, CmdData, Bytes(0x80, 1))})}},
         getApp,
         "arrived damaged or larger than the calculator's archive"},
        {"more bytes than announced",
         Model::Ti89Titanium,
         {{15, Concat({Packet(0x98, CmdAck), DataPacket(0x98, CmdVar, announced)})},
          {8, Concat({Packet(0x98, CmdAck), DataPacket(0x98, CmdData, Bytes(20, 2))})}},
         getApp,
         "longer than announced"},
        {"a short version answer",
         Model::Ti84Plus,
         {{4, Packet(0x73, CmdAck)},
          {4, Concat({Packet(0x73, CmdAck), DataPacket(0x73, CmdData, {2, 55})})}},
         version,
         "version answer arrived damaged or short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScriptedCalculator calc;
        VirtualLine line(&calc);
        LinkState s;
        ScriptedHost host;
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        SetCalcModel(s, c.model);
        s.Transferring = 1;
        for (const auto& [expect, answer] : c.script) {
            calc.Expect(expect);
            calc.Send(answer);
        }
        calc.Expect(4);
        EXPECT_NE(c.run(s, host), RequestResult::Done);
        std::string all;
        for (const auto& m : host.messages)
            all += m.text + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        EXPECT_TRUE(dir.Entries().empty());
    }
}

} // namespace
} // namespace quenbix::test
