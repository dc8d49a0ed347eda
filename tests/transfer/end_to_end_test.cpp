// SPDX-License-Identifier: GPL-3.0-or-later
// The transfers against the virtual calculator of every model: what the PC sends arrives byte
// for byte in the calculator's memory, and what the calculator sends back is saved as the same
// file. Each runs over a line cable and over a byte cable (gray, SilverLink) alike.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cables/cable_kinds.h"
#include "cables/virtual_byte_cable.h"
#include "cables/virtual_line.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using vcalc::Model;

const Model kModels[] = {Model::Ti82,     Model::Ti83,         Model::Ti85,     Model::Ti86,
                         Model::Ti89,     Model::Ti92,         Model::Ti92Plus, Model::Ti83Plus,
                         Model::Ti84Plus, Model::Ti89Titanium, Model::Voyage200};

struct EndToEnd : ::testing::TestWithParam<CableFamily> {
    TempDir dir;
    ScriptedHost host;
    Meter meter{&host, 100};

    struct Link {
        vcalc::VirtualCalculator calc;
        VirtualLine line;
        VirtualByteCable bytes;
        LinkState s;
        Link(CableFamily family, Model m, Meter* meter)
            : calc(m), line(&calc), bytes(calc, "bytes") {
            if (family == CableFamily::Byte)
                s.Bytes = &bytes;
            else
                s.Port = &line;
            s.Speed = 0;
            s.MeterCtl = meter;
            s.Ti89Save92 = m == Model::Ti92Plus;
            SelectPort(s);
        }
    };

    void Send(Link& l, const std::string& path, EndRule rule = EndRule::SingleFile) {
        std::snprintf(l.s.FileName, sizeof l.s.FileName, "%s", path.c_str());
        l.s.Transferring = 1;
        l.s.PartCount = 1;
        SendFile(l.s, host);
        EndOfBatch(l.s, host, rule);
        l.s.Transferring = 0;
    }
};

std::uint8_t TypeFor(Model m) {
    return vcalc::IsTi89Family(m) ? 0x0C : (m <= Model::Ti83 ? 5 : 12);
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

// A single-variable file of the model holding a variable "prog" (in folder main).
Bytes SingleFile(Model m, const Bytes& data) {
    const std::uint8_t calcType = vcalc::CalcTypeOf(m);
    if (!vcalc::IsTi89Family(m)) {
        files::Ti8xEntryData entry{
            vcalc::BuildVarHeader(m, static_cast<std::uint32_t>(data.size()), TypeFor(m), "PROG"),
            {data}};
        return files::WriteTi8xFile(calcType, std::span(&entry, 1));
    }
    files::Ti89Record rec;
    std::memcpy(rec.bytes, "prog", 4);
    rec.bytes[8] = TypeFor(m);
    const std::uint8_t folder[] = {'m', 'a', 'i', 'n'};
    const std::vector<Bytes> parts = {Ti89Data(data)};
    return files::WriteTi89VarFile(calcType, m == Model::Ti92Plus, folder, rec, parts);
}

TEST_P(EndToEnd, SingleVariableRoundTripForEveryModel) {
    Bytes data(700);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    for (Model m : kModels) {
        SCOPED_TRACE(vcalc::ModelName(m));
        TempDir local;
        const Bytes file = SingleFile(m, data);
        WriteFileBytes("sent", file);
        Link l(GetParam(), m, &meter);
        Send(l, "sent");
        ASSERT_EQ(l.calc.Memory().size(), 1u);
        const vcalc::Variable& v = l.calc.Memory()[0];
        ASSERT_EQ(v.parts.size(), 1u);
        EXPECT_EQ(v.parts[0], vcalc::IsTi89Family(m) ? Ti89Data(data) : data);
        EXPECT_TRUE(l.calc.ProtocolErrors().empty());

        // And back: the calculator sends it, the PC saves the same file.
        l.calc.SendVariables();
        l.s.Transferring = 1;
        HandleReceive(l.s, host);
        ASSERT_EQ(host.savedFiles.empty(), false);
        EXPECT_EQ(ReadFileBytes(host.savedFiles.back()), file);
        EXPECT_EQ(host.LastStatus(), "Ready.");
        EXPECT_TRUE(l.calc.Idle());
    }
}

TEST_P(EndToEnd, GroupRoundTrip) {
    for (Model m : {Model::Ti86, Model::Ti89}) {
        SCOPED_TRACE(vcalc::ModelName(m));
        TempDir local;
        const std::uint8_t calcType = vcalc::CalcTypeOf(m);
        Bytes file;
        if (m == Model::Ti86) {
            std::vector<files::Ti8xEntryData> entries;
            for (const char* name : {"A", "BB", "CCC"}) {
                const Bytes data(std::strlen(name) * 5, static_cast<std::uint8_t>(name[0]));
                entries.push_back(
                    {vcalc::BuildVarHeader(m, static_cast<std::uint32_t>(data.size()), 12, name),
                     {data}});
            }
            file = files::WriteTi8xFile(calcType, entries);
        } else {
            std::vector<files::Ti89GroupVar> vars = {
                {{'m', 'a', 'i', 'n'}, {'a'}, 0x0C, Ti89Data({1, 2})},
                {{'m', 'a', 'i', 'n'}, {'b'}, 0x0C, Ti89Data({3})},
                {{'t', 'e', 's', 't'}, {'c'}, 0x0C, Ti89Data({4, 5, 6})}};
            file = files::WriteTi89GroupFile(calcType, false, vars);
        }
        WriteFileBytes("sent", file);
        Link l(GetParam(), m, &meter);
        Send(l, "sent", EndRule::Batch);
        ASSERT_EQ(l.calc.Memory().size(), 3u);

        l.calc.SendVariables();
        host.promptAnswers = {{PromptResult::Chosen, "back", 0}};
        l.s.Transferring = 1;
        HandleReceiveGroup(l.s, host);
        const std::string saved = m == Model::Ti86 ? "back.86G" : "back.89G";
        EXPECT_EQ(ReadFileBytes(saved), file);
        EXPECT_TRUE(l.calc.Idle());
    }
}

TEST_P(EndToEnd, BackupRoundTrip) {
    const Bytes header = {0x04, 0x00, 0x1D, 0x04, 0x00, 0x03, 0x00, 0x02, 0x00};
    files::Ti8xEntryData entry{header, {Bytes(4, 1), Bytes(3, 2), Bytes(2, 3)}};
    const Bytes file = files::WriteTi8xFile(5, std::span(&entry, 1));
    WriteFileBytes("sent.85b", file);
    Link l(GetParam(), Model::Ti85, &meter);
    Send(l, "sent.85b");
    ASSERT_EQ(l.calc.Memory().size(), 1u);
    EXPECT_EQ(l.calc.Memory()[0].parts.size(), 3u);

    l.calc.SendVariables();
    host.promptAnswers = {{PromptResult::Chosen, "back.85b", 0}};
    l.s.Transferring = 1;
    HandleReceive(l.s, host);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].prompt.title, "Save backup as:");
    EXPECT_EQ(ReadFileBytes("back.85b"), file);
}

// A TI-89 backup file holds its data in one block; the calculator sends it back in the three
// parts the PC reads, and the data block arrives as it was.
TEST_P(EndToEnd, Ti89BackupFromAFileComesBackInThreeParts) {
    Bytes data(100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    files::Ti89Record rec;
    std::memcpy(rec.bytes, "bk", 2);
    rec.bytes[8] = 0x1D;
    const std::uint8_t folder[] = {'m', 'a', 'i', 'n'};
    const std::vector<Bytes> parts = {Ti89Data(data)};
    const Bytes file = files::WriteTi89VarFile(8, false, folder, rec, parts);
    WriteFileBytes("sent.89b", file);
    Link l(GetParam(), Model::Ti89, &meter);
    Send(l, "sent.89b");
    ASSERT_EQ(l.calc.Memory().size(), 1u);

    l.calc.SendVariables();
    host.promptAnswers = {{PromptResult::Chosen, "back.89b", 0}};
    // A PC left waiting for a part that never comes gives up once the calculator is done.
    int idlePumps = 0;
    host.onPump = [&] {
        if (l.calc.Idle() && ++idlePumps > 50) StopTransfer(l.s);
    };
    l.s.Transferring = 1;
    HandleReceive(l.s, host);
    host.onPump = nullptr;
    ASSERT_EQ(host.savedFiles.size(), 1u);
    const Bytes back = ReadFileBytes("back.89b");
    ASSERT_EQ(back.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + 82, file.end() - 2, back.begin() + 82));
    EXPECT_TRUE(l.calc.Idle());
}

TEST_P(EndToEnd, RefusedVariableIsReported) {
    for (std::uint8_t code : {1, 2}) {
        TempDir local;
        WriteFileBytes("sent", SingleFile(Model::Ti89, {1, 2, 3}));
        Link l(GetParam(), Model::Ti89, &meter);
        l.calc.SetRefusalLength(3); // the longer refusal of the TI-89/92 family
        l.calc.RefuseNext(code);
        std::snprintf(l.s.FileName, sizeof l.s.FileName, "sent");
        l.s.Transferring = 1;
        SendFile(l.s, host);
        EXPECT_TRUE(l.s.Transferring);
        EXPECT_TRUE(l.calc.Memory().empty());
        l.s.Transferring = 0;
        // The refusal was read whole: the calculator is idle, not waiting on a half-read packet.
        EXPECT_TRUE(l.calc.Idle());
    }
}

TEST_P(EndToEnd, HostileNameStaysInTheDirectory) {
    Link l(GetParam(), Model::Ti85, &meter);
    l.calc.Memory().push_back(vcalc::DecodeVariable(
        Model::Ti85, vcalc::BuildVarHeader(Model::Ti85, 2, 0, "X"), {{1, 2}}));
    l.calc.InjectFault(vcalc::Fault::UnsafeName);
    l.calc.SendVariables();
    l.s.Transferring = 1;
    HandleReceive(l.s, host);
    ASSERT_EQ(host.savedFiles.size(), 1u);
    const auto saved = std::filesystem::weakly_canonical(host.savedFiles[0]);
    EXPECT_EQ(saved.parent_path(), std::filesystem::weakly_canonical(dir.path()));
    EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST_P(EndToEnd, DamagedAndOversizedVariablesAreNotSaved) {
    struct Case {
        vcalc::Fault fault;
        const char* message;
    };
    for (const Case& c : {Case{vcalc::Fault::WrongChecksum, "damaged"},
                          Case{vcalc::Fault::OversizedLength, "variable header of 300 bytes"},
                          Case{vcalc::Fault::OversizedData, "more than the 65,535"}}) {
        TempDir local;
        Link l(GetParam(), Model::Ti85, &meter);
        l.calc.Memory().push_back(vcalc::DecodeVariable(
            Model::Ti85, vcalc::BuildVarHeader(Model::Ti85, 2, 0, "X"), {{1, 2}}));
        l.calc.InjectFault(c.fault);
        l.calc.SendVariables();
        host.messages.clear();
        l.s.Transferring = 1;
        HandleReceive(l.s, host);
        bool shown = false;
        for (const auto& msg : host.messages)
            shown |= msg.text.find(c.message) != std::string::npos;
        EXPECT_TRUE(shown) << c.message;
        EXPECT_TRUE(local.Entries().empty());
    }
}

TEST_P(EndToEnd, SilentCalculatorWaitsUntilStop) {
    WriteFileBytes("sent", SingleFile(Model::Ti85, {1}));
    Link l(GetParam(), Model::Ti85, &meter);
    l.calc.InjectFault(vcalc::Fault::NeverAnswer);
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps == 5) StopTransfer(l.s);
    };
    std::snprintf(l.s.FileName, sizeof l.s.FileName, "sent");
    l.s.Transferring = 1;
    SendFile(l.s, host);
    EXPECT_FALSE(l.s.Transferring);
    if (GetParam() == CableFamily::Line) {
        EXPECT_EQ(l.line.PcDriven(), 3);
    }
    host.onPump = nullptr;
}

TEST_P(EndToEnd, ScreenShotOfEveryModel) {
    for (Model m : kModels) {
        SCOPED_TRACE(vcalc::ModelName(m));
        Link l(GetParam(), m, &meter);
        Bytes screen(static_cast<std::size_t>(vcalc::ScreenBytes(m)));
        for (std::size_t i = 0; i < screen.size(); ++i)
            screen[i] = static_cast<std::uint8_t>(i ^ 0x5A);
        l.calc.SetScreen(screen);
        host.screens.clear();
        l.s.Transferring = 1;
        HandleScreenShot(l.s, host);
        ASSERT_EQ(host.screens.size(), 1u);
        Bytes inverted(screen.size());
        for (std::size_t i = 0; i < screen.size(); ++i)
            inverted[i] = static_cast<std::uint8_t>(~screen[i]);
        EXPECT_EQ(host.screens[0].bits, inverted);
        EXPECT_TRUE(l.calc.Idle()); // the image was acknowledged
        EXPECT_EQ(l.s.CalcType, vcalc::CalcTypeOf(m));
    }
}

INSTANTIATE_TEST_SUITE_P(Cables, EndToEnd, ::testing::Values(CableFamily::Line, CableFamily::Byte),
                         [](const auto& info) {
                             return info.param == CableFamily::Line ? "LineCable" : "ByteCable";
                         });

} // namespace
} // namespace quenbix::test
