// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator of each model against the PC's link layer: the PC's half of every
// conversation is driven by hand, and every packet is checked for its machine ID, command,
// length, data and checksum, in order.
#include "vcalc/vcalc_fixture.h"

namespace quenbix::vcalc::test {
namespace {

std::uint16_t AckLengthOf(Model m) {
    return IsTi89Family(m) ? 0x1000 : 0;
}

class ModelExchange : public ::testing::TestWithParam<Model> {};

TEST_P(ModelExchange, ReceivesVariablesByteForByte) {
    const Model m = GetParam();
    PcSide pc(m);
    const Variable a = SampleVariable(m, "AB", 1);
    const Variable b = SampleVariable(m, "XYZ", 200);
    for (const Variable* v : {&a, &b}) {
        pc.SendPacket(CmdVar, v->header);
        const ReadPacket ack = pc.Read(false);
        EXPECT_EQ(ack.id, MachineId(m));
        EXPECT_EQ(ack.cmd, CmdAck);
        EXPECT_EQ(ack.length, AckLengthOf(m));
        const ReadPacket cts = pc.Read(false);
        EXPECT_EQ(cts.id, MachineId(m));
        EXPECT_EQ(cts.cmd, CmdCts);
        SendAck(pc.s, pc.host);
        pc.SendPacket(CmdData, v->parts[0]);
        EXPECT_EQ(pc.Read(false).cmd, CmdAck);
        // The TI-89/92 family also takes an end of transmission after every variable.
        if (IsTi89Family(m)) {
            SendEot(pc.s, pc.host);
            EXPECT_EQ(pc.s.ReplyBuf[1], CmdAck);
        }
    }
    if (!IsTi89Family(m)) {
        SendEot(pc.s, pc.host);
        EXPECT_EQ(pc.s.ReplyBuf[0], MachineId(m));
        EXPECT_EQ(pc.s.ReplyBuf[1], CmdAck);
    }
    ASSERT_TRUE(pc.s.Transferring);
    EXPECT_TRUE(pc.calc.Idle());
    EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
    ASSERT_EQ(pc.calc.Memory().size(), 2u);
    const Variable& got = pc.calc.Memory()[1];
    EXPECT_EQ(got.header, b.header);
    ASSERT_EQ(got.parts.size(), 1u);
    EXPECT_EQ(got.parts[0], b.parts[0]);
    EXPECT_EQ(got.name, "XYZ");
    EXPECT_EQ(got.folder, IsTi89Family(m) ? "main" : "");
    // The log holds the whole conversation, both ways, in order.
    const auto& log = pc.calc.Log();
    ASSERT_GE(log.size(), 6u);
    const std::uint8_t order[][2] = {{1, CmdVar}, {0, CmdAck},  {0, CmdCts},
                                     {1, CmdAck}, {1, CmdData}, {0, CmdAck}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i].fromPc, order[i][0] == 1) << i;
        EXPECT_EQ(log[i].bytes[1], order[i][1]) << i;
    }
}

TEST_P(ModelExchange, SendsSeveralVariablesInOneTransmission) {
    const Model m = GetParam();
    PcSide pc(m);
    pc.calc.Memory() = {SampleVariable(m, "AB", 1), SampleVariable(m, "XYZ", 200)};
    pc.calc.SendVariables();
    for (const Variable& v : pc.calc.Memory()) {
        const ReadPacket var = pc.Read(true);
        EXPECT_EQ(var.id, MachineId(m));
        EXPECT_EQ(var.cmd, CmdVar);
        EXPECT_EQ(var.data, v.header);
        EXPECT_TRUE(var.ChecksumRight());
        SendAck(pc.s, pc.host);
        pc.SendShort(CmdCts);
        const ReadPacket ack = pc.Read(false);
        EXPECT_EQ(ack.cmd, CmdAck);
        EXPECT_EQ(ack.length, AckLengthOf(m));
        const ReadPacket data = pc.Read(true);
        EXPECT_EQ(data.id, MachineId(m));
        EXPECT_EQ(data.cmd, CmdData);
        EXPECT_EQ(data.data, v.parts[0]);
        EXPECT_TRUE(data.ChecksumRight());
        SendAck(pc.s, pc.host);
    }
    const ReadPacket eot = pc.Read(false);
    EXPECT_EQ(eot.id, MachineId(m));
    EXPECT_EQ(eot.cmd, CmdEot);
    EXPECT_FALSE(pc.calc.Idle()); // it waits for the acknowledge of its end of transmission
    SendAck(pc.s, pc.host);
    ASSERT_TRUE(pc.s.Transferring);
    EXPECT_TRUE(pc.calc.Idle());
    EXPECT_FALSE(pc.calc.Transmitting());
    EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
}

TEST_P(ModelExchange, AnswersAScreenRequest) {
    const Model m = GetParam();
    PcSide pc(m);
    Bytes screen(static_cast<std::size_t>(ScreenBytes(m)));
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>(i * 7);
    pc.calc.SetScreen(screen);
    pc.SendShort(CmdScreen);
    EXPECT_EQ(pc.Read(false).cmd, CmdAck);
    if (SpecOf(m).screen.colour) {
        // The colour model's link-port screen shot is not known: it acknowledges, sends
        // nothing, and is ready for the next request.
        EXPECT_TRUE(pc.calc.Idle());
        return;
    }
    const ReadPacket image = pc.Read(true);
    EXPECT_EQ(image.id, MachineId(m));
    EXPECT_EQ(image.cmd, CmdData);
    EXPECT_EQ(image.length, ScreenBytes(m));
    EXPECT_EQ(image.data, screen);
    EXPECT_TRUE(image.ChecksumRight());
    EXPECT_FALSE(pc.calc.Idle()); // until the PC acknowledges
    SendAck(pc.s, pc.host);
    EXPECT_TRUE(pc.calc.Idle());
    EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(AllModels, ModelExchange, ::testing::ValuesIn(kAllModels), ModelParamName);

TEST(ModelTable, IdsCodesAndScreens) {
    struct Row {
        const char* name;
        std::uint8_t id;
        std::uint8_t calcType;
        int screen;
    };
    const Row rows[] = {
        {"ti82", 0x82, 2, 768},           {"ti83", 0x83, 3, 768},     {"ti85", 0x85, 5, 1024},
        {"ti86", 0x86, 6, 1024},          {"ti89", 0x98, 8, 3840},    {"ti92", 0x89, 9, 3840},
        {"ti92p", 0x88, 8, 3840},         {"ti83p", 0x73, 0x23, 768}, {"ti84p", 0x73, 0x23, 768},
        {"ti84pcse", 0x73, 0x23, 153600}, {"ti89t", 0x98, 8, 3840},   {"v200", 0x88, 8, 3840}};
    for (const Row& r : rows) {
        const auto m = ParseModel(r.name);
        ASSERT_TRUE(m) << r.name;
        EXPECT_EQ(ModelName(*m), r.name);
        EXPECT_EQ(MachineId(*m), r.id);
        EXPECT_EQ(NormaliseMachineId(MachineId(*m)), r.calcType);
        EXPECT_EQ(CalcTypeOf(*m), r.calcType);
        EXPECT_EQ(ScreenBytes(*m), r.screen);
    }
    EXPECT_EQ(ParseModel("TI-85"), Model::Ti85);
    EXPECT_EQ(ParseModel("ti92+"), Model::Ti92Plus);
    EXPECT_FALSE(ParseModel("ti84"));
    EXPECT_FALSE(ParseModel(""));
    // The CE has no link port: the virtual calculator does not play it.
    EXPECT_FALSE(ParseModel("ti84pce"));
}

TEST(VarHeaders, EachModelsLayout) {
    EXPECT_EQ(BuildVarHeader(Model::Ti83, 0x0102, 5, "AB"),
              (Bytes{0x02, 0x01, 5, 'A', 'B', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuildVarHeader(Model::Ti85, 0x0102, 5, "AB"), (Bytes{0x02, 0x01, 5, 2, 'A', 'B'}));
    // TI-83 Plus family: version and flag after the name; the flag 0x80 reads as archived.
    const Bytes plus = BuildVarHeader(Model::Ti84Plus, 0x0102, 5, "AB");
    EXPECT_EQ(plus, (Bytes{0x02, 0x01, 5, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0}));
    Bytes archived = plus;
    archived[12] = 0x80;
    EXPECT_EQ(DecodeVariable(Model::Ti84Plus, archived, {}).attribute, 3);
    EXPECT_EQ(DecodeVariable(Model::Ti84Plus, plus, {}).attribute, 0);
    EXPECT_EQ(BuildVarHeader(Model::Ti86, 0x0102, 5, "AB"),
              (Bytes{0x02, 0x01, 5, 2, 'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(BuildVarHeader(Model::Ti89, 0x00030102, 5, "m\\ab"),
              (Bytes{0x02, 0x01, 0x03, 0x00, 5, 4, 'm', '\\', 'a', 'b', 0}));
    const Variable v =
        DecodeVariable(Model::Ti92, BuildVarHeader(Model::Ti92, 4, 0x1D, "prog\\x"), {});
    EXPECT_EQ(v.folder, "prog");
    EXPECT_EQ(v.name, "x");
    EXPECT_EQ(v.type, 0x1D);
    EXPECT_TRUE(v.backup);
    // A header too short for its name gives what it holds and reads nothing beyond it.
    const Variable cut = DecodeVariable(Model::Ti85, {0x02, 0x00, 0x00, 200, 'A'}, {});
    EXPECT_EQ(cut.name, "A");
}

// A backup travels in its parts: three from the calculator, with no end of transmission after
// them; a TI-86 takes four from the PC.
TEST(Backups, SentInThreePartsWithoutEndOfTransmission) {
    PcSide pc(Model::Ti85);
    Variable backup = DecodeVariable(Model::Ti85, {0x04, 0x00, 0x1D, 0x02, 0x00, 0x03, 0x00},
                                     {{1, 2, 3, 4}, {5, 6}, {7, 8, 9}});
    ASSERT_TRUE(backup.backup);
    pc.calc.SendBackup(backup);
    EXPECT_EQ(pc.Read(true).data, backup.header);
    SendAck(pc.s, pc.host);
    pc.SendShort(CmdCts);
    EXPECT_EQ(pc.Read(false).cmd, CmdAck);
    for (const Bytes& part : backup.parts) {
        const ReadPacket p = pc.Read(true);
        EXPECT_EQ(p.cmd, CmdData);
        EXPECT_EQ(p.data, part);
        EXPECT_TRUE(p.ChecksumRight());
        SendAck(pc.s, pc.host);
    }
    EXPECT_TRUE(pc.calc.Idle());
    EXPECT_EQ(pc.calc.Log().back().bytes[1], CmdAck); // the PC's: nothing after the last part
}

TEST(Backups, Ti86TakesFourPartsFromThePc) {
    PcSide pc(Model::Ti86);
    const Bytes header = {0x04, 0x00, 0x1D, 0x02, 0x00, 0x03, 0x00, 0x01, 0x00};
    pc.SendPacket(CmdVar, header);
    pc.Read(false);
    EXPECT_EQ(pc.Read(false).cmd, CmdCts);
    SendAck(pc.s, pc.host);
    for (std::uint8_t i = 0; i < 4; ++i) {
        pc.SendPacket(CmdData, Bytes(3, i));
        EXPECT_EQ(pc.Read(false).cmd, CmdAck);
    }
    EXPECT_TRUE(pc.calc.Idle());
    ASSERT_EQ(pc.calc.Memory().size(), 1u);
    EXPECT_EQ(pc.calc.Memory()[0].parts.size(), 4u);
    EXPECT_EQ(pc.calc.Memory()[0].parts[3], Bytes(3, 3));
}

TEST(Refusals, SkipWithItsCodeAndChecksum) {
    struct Case {
        Model model;
        int length;
    };
    for (const Case c : {Case{Model::Ti85, 1}, Case{Model::Ti89, 3}}) {
        PcSide pc(c.model);
        pc.calc.SetRefusalLength(c.length);
        pc.calc.RefuseNext(2);
        pc.SendPacket(CmdVar, SampleVariable(c.model, "A", 1).header);
        EXPECT_EQ(pc.Read(false).cmd, CmdAck);
        const ReadPacket skip = pc.Read(true);
        EXPECT_EQ(skip.cmd, CmdSkip);
        Bytes expected(static_cast<std::size_t>(c.length), 0);
        expected[0] = 2;
        EXPECT_EQ(skip.data, expected);
        EXPECT_EQ(skip.checksum, 2);
        SendAck(pc.s, pc.host);
        EXPECT_TRUE(pc.calc.Idle());
        EXPECT_TRUE(pc.calc.Memory().empty());
        // The next variable is taken again.
        pc.SendPacket(CmdVar, SampleVariable(c.model, "B", 1).header);
        pc.Read(false);
        EXPECT_EQ(pc.Read(false).cmd, CmdCts);
    }
}

TEST(Checks, WrongChecksumFromThePcIsAnsweredWithAnError) {
    PcSide pc(Model::Ti83);
    const Bytes header = SampleVariable(Model::Ti83, "A", 1).header;
    std::memcpy(pc.s.TransferBuf.data() + 2, header.data(), header.size());
    ASSERT_TRUE(FrameTransferBuf(pc.s, static_cast<std::uint16_t>(header.size())));
    pc.s.TransferBuf[2 + header.size()] ^= 0x40;
    SendTransferBuf(pc.s, pc.host, CmdVar, static_cast<std::uint16_t>(header.size()), false);
    EXPECT_EQ(pc.Read(false).cmd, 0x5A);
    EXPECT_EQ(pc.calc.ProtocolErrors().size(), 1u);
    EXPECT_TRUE(pc.calc.Memory().empty());
}

TEST(Checks, ASlowerCalculatorStillExchanges) {
    PcSide pc(Model::Ti82);
    pc.calc.SetLatency(5);
    pc.calc.Memory().push_back(SampleVariable(Model::Ti82, "A", 1));
    pc.calc.SendVariables();
    const ReadPacket var = pc.Read(true);
    EXPECT_EQ(var.data, pc.calc.Memory()[0].header);
    EXPECT_TRUE(var.ChecksumRight());
    SendAck(pc.s, pc.host);
    pc.SendShort(CmdCts);
    EXPECT_EQ(pc.Read(false).cmd, CmdAck);
    EXPECT_EQ(pc.Read(true).data, pc.calc.Memory()[0].parts[0]);
    SendAck(pc.s, pc.host);
    EXPECT_EQ(pc.Read(false).cmd, CmdEot);
    SendAck(pc.s, pc.host);
    EXPECT_TRUE(pc.calc.Idle());
    EXPECT_TRUE(pc.calc.ProtocolErrors().empty());
}

TEST(Checks, VariableWhoseDataNeverCameIsNotKept) {
    PcSide pc(Model::Ti83);
    pc.SendPacket(CmdVar, SampleVariable(Model::Ti83, "A", 1).header);
    pc.Read(false);
    EXPECT_EQ(pc.Read(false).cmd, CmdCts);
    SendAck(pc.s, pc.host);
    SendEot(pc.s, pc.host);
    EXPECT_EQ(pc.s.ReplyBuf[1], CmdAck);
    EXPECT_TRUE(pc.calc.Memory().empty());
    EXPECT_EQ(pc.calc.ProtocolErrors().size(), 1u);
    EXPECT_TRUE(pc.calc.Idle());
}

} // namespace
} // namespace quenbix::vcalc::test
