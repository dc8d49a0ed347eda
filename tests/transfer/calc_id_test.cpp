// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's ID: asked of the virtual calculator of each family on the link port and
// over USB; the notes' example bytes; answers that lie, break off or never come; a cable cut
// and a calculator unplugged at every point of the conversation.
#include <gtest/gtest.h>

#include "link/link_state.h"
#include "link/packets.h"
#include "support/scripted_host.h"
#include "transfer/calc_id.h"
#include "transfer/request_link.h"
#include "transfer/transfer_fixture.h"
#include "vcalc/calc_ids.h"
#include "vcalc/silent_link.h"
#include "vcalc/usb_calculator.h"

namespace quenbix::test {
namespace {

using vcalc::Model;

constexpr std::chrono::milliseconds kShortWait{300};

// The PC on a virtual calculator's own USB port.
struct UsbLink {
    UsbLink(dusb::UsbModel usb, Model model) : calc(usb) {
        s.Usb = &calc;
        SetCalcModel(s, model);
        s.Transferring = 1;
    }
    vcalc::UsbCalculator calc;
    LinkState s;
    ScriptedHost host;
};

// The notes' ID list example: its data and the label they give it.
const Bytes kExampleIdList = {0x01, 0x00, 0x00, 0x80, 0x0A, 0x32, 0xCC, 0xE3, 0x01, 0x21, 0x18};

TEST(CalculatorIdText, RendersTheNotesExampleAndEachForm) {
    EXPECT_EQ(Ti83PlusIdListText(kExampleIdList), "0A32C-CE301-1821");
    EXPECT_EQ(Ti83PlusUsbIdText(Bytes(kExampleIdList.begin() + 4, kExampleIdList.begin() + 9)),
              "0A32C-CE301");
    EXPECT_EQ(CharacterIdText(Bytes{'A', '/', '.', 0x01, ' ', 0x1B, 0xC3, 'z'}), "A/.????z");
    EXPECT_EQ(Ti83PlusIdListText(Bytes(10, 0)), ""); // not an ID list
    // Calculator 0 of the virtual TI-83 Plus carries the notes' example.
    EXPECT_EQ(vcalc::DefaultCalculatorId(Model::Ti83Plus, 0), kExampleIdList);
}

// Every family asked on the link port and over USB: the ID the calculator holds comes, and
// another calculator of a class set has another one.
TEST(CalculatorId, EachFamilyTellsItsOwnIdOnTheLinkPortAndOverUsb) {
    for (const auto& [model, index] :
         {std::pair{Model::Ti83Plus, 0u}, std::pair{Model::Ti84Plus, 7u},
          std::pair{Model::Ti89Titanium, 2u}, std::pair{Model::Voyage200, 0u}}) {
        const Bytes id = vcalc::DefaultCalculatorId(model, index);
        const bool plus = SpecOf(model).idRequest == IdRequest::Ti83Plus;
        const std::string expected = plus ? Ti83PlusIdListText(id) : CharacterIdText(id);
        EXPECT_EQ(expected.size(), plus ? 16u : 14u);
        EXPECT_NE(vcalc::DefaultCalculatorId(model, index + 1), id);
        Link l(model);
        l.calc.Silent().SetCalculatorId(id);
        CalculatorId got;
        ASSERT_EQ(RequestCalculatorId(l.s, l.host, got, {kShortWait}), RequestResult::Done)
            << l.OnlyMessage();
        EXPECT_EQ(got.text, expected) << vcalc::ModelName(model);
        EXPECT_EQ(got.bytes, id);
        EXPECT_TRUE(l.host.messages.empty()) << l.OnlyMessage();
        EXPECT_TRUE(l.calc.Idle()) << vcalc::ModelName(model);
    }
    for (const auto& [usb, model] :
         {std::pair{dusb::UsbModel::Ti84Plus, Model::Ti84Plus},
          std::pair{dusb::UsbModel::Ti89Titanium, Model::Ti89Titanium}}) {
        UsbLink link(usb, model);
        auto& [calc, s, host] = link;
        const Bytes id = vcalc::DefaultCalculatorId(model, 3);
        calc.SetCalculatorId(id);
        CalculatorId got;
        ASSERT_EQ(RequestCalculatorId(s, host, got, {kShortWait}), RequestResult::Done);
        if (model == Model::Ti84Plus) {
            EXPECT_EQ(got.bytes, Bytes(id.begin() + 4, id.begin() + 9));
            // The USB form is the link port's without its last word.
            EXPECT_EQ(got.text, Ti83PlusIdListText(id).substr(0, 11));
        } else {
            EXPECT_EQ(got.text, CharacterIdText(id));
            EXPECT_EQ(got.text.size(), 14u);
        }
    }
}

// Stop while the calculator keeps silent ends the request at once as stopped, on both ports.
TEST(CalculatorId, StopEndsTheRequestAtOnce) {
    Link l(Model::Ti89Titanium);
    l.calc.InjectFault(vcalc::Fault::NeverAnswer);
    l.host.onPump = [&] { StopTransfer(l.s); };
    CalculatorId got;
    EXPECT_EQ(RequestCalculatorId(l.s, l.host, got, {std::chrono::milliseconds{60000}}),
              RequestResult::Stopped);
    EXPECT_TRUE(l.host.messages.empty()) << l.OnlyMessage();
    UsbLink link(dusb::UsbModel::Ti84Plus, Model::Ti84Plus);
    auto& [calc, s, host] = link;
    calc.InjectFault(vcalc::UsbFault::NeverAnswer);
    host.onPump = [&] { StopTransfer(s); };
    EXPECT_EQ(RequestCalculatorId(s, host, got, {std::chrono::milliseconds{60000}}),
              RequestResult::Stopped);
}

// An ID request that would never end by its silence wait ends at its whole bound: a calculator
// that takes the request and says nothing, and one that asks for more time for ever (each delay
// would lengthen the wait, up to half a minute each).
TEST(CalculatorId, TheWholeBoundEndsARequestThatNeverEnds) {
    RequestOptions bounded{std::chrono::minutes{10}};
    bounded.wholeWait = kShortWait;
    Link l(Model::Ti84Plus);
    l.calc.Silent().SetIdFault(vcalc::IdFault::SilentId);
    CalculatorId got;
    EXPECT_EQ(RequestCalculatorId(l.s, l.host, got, bounded), RequestResult::NoAnswer);
    EXPECT_TRUE(got.text.empty());

    UsbLink link(dusb::UsbModel::Ti84Plus, Model::Ti84Plus);
    auto& [calc, s, host] = link;
    calc.InjectFault(vcalc::UsbFault::DelayForever);
    EXPECT_EQ(RequestCalculatorId(s, host, got, bounded), RequestResult::NoAnswer);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("within the 0.3 s the request may take"),
              std::string::npos)
        << host.messages[0].text;
}

// The models of the first design are not asked: nothing goes over the cable.
TEST(CalculatorId, ModelsWithoutAnIdRequestAreNotAsked) {
    for (Model m : {Model::Ti82, Model::Ti83, Model::Ti86, Model::Ti89, Model::Ti92Plus}) {
        Link l(m);
        CalculatorId got;
        EXPECT_EQ(RequestCalculatorId(l.s, l.host, got, {kShortWait}), RequestResult::Unsupported);
        EXPECT_TRUE(l.calc.Log().empty()) << vcalc::ModelName(m);
        EXPECT_TRUE(l.host.messages.empty());
    }
}

// The virtual calculator's faults: no ID list is an answer, an unsafe ID comes escaped, an
// oversized one is refused with a message; on both ports.
TEST(CalculatorId, VirtualFaultsOnBothPorts) {
    struct Case {
        vcalc::IdFault fault;
        RequestResult result;
        std::string text;    // the ID shown, for Done (TI-89 Titanium)
        std::string message; // a part of the one message, or empty for none
    };
    const Case cases[] = {
        {vcalc::IdFault::NoIdList, RequestResult::NotFound, "", ""},
        {vcalc::IdFault::UnsafeId, RequestResult::Done, "../etc/??[2J..", ""},
        {vcalc::IdFault::OversizedId, RequestResult::Failed, "", "300"},
    };
    for (const Case& c : cases) {
        for (Model m : {Model::Ti83Plus, Model::Ti89Titanium}) {
            Link l(m);
            l.calc.Silent().SetIdFault(c.fault);
            CalculatorId got;
            EXPECT_EQ(RequestCalculatorId(l.s, l.host, got, {kShortWait}), c.result)
                << vcalc::ModelName(m) << " " << l.OnlyMessage();
            if (c.result == RequestResult::Done) {
                // TI-83 Plus family: binary bytes, shown in hex.
                EXPECT_EQ(got.text, m == Model::Ti89Titanium ? c.text : "2E2E2-F6574-2F63");
            }
            if (c.message.empty())
                EXPECT_TRUE(l.host.messages.empty()) << l.OnlyMessage();
            else
                EXPECT_TRUE(l.HasMessage(c.message)) << l.OnlyMessage();
        }
        for (const auto& [usb, model] :
             {std::pair{dusb::UsbModel::Ti84Plus, Model::Ti84Plus},
              std::pair{dusb::UsbModel::Ti89Titanium, Model::Ti89Titanium}}) {
            UsbLink link(usb, model);
            auto& [calc, s, host] = link;
            calc.SetIdFault(c.fault);
            CalculatorId got;
            EXPECT_EQ(RequestCalculatorId(s, host, got, {kShortWait}), c.result);
            if (c.result == RequestResult::Done && model == Model::Ti89Titanium) {
                EXPECT_EQ(got.text, c.text);
            }
            if (!c.message.empty()) {
                ASSERT_EQ(host.messages.size(), 1u);
                EXPECT_NE(host.messages[0].text.find(c.message), std::string::npos)
                    << host.messages[0].text;
            }
        }
    }
}

// The calculator's end of the link, packet by packet.
struct ScriptedId : TransferFixture {
    void Use(Model m) {
        SetCalcModel(s, m);
        s.Transferring = 1;
        id = SpecOf(m).calcId;
    }
    RequestResult Ask(CalculatorId& out) { return RequestCalculatorId(s, host, out, {kShortWait}); }
    std::string Messages() const {
        std::string all;
        for (const auto& m : host.messages)
            all += m.text + "\n";
        return all;
    }
    std::uint8_t id = 0;
};

// The TI-83 Plus ID list the notes print, with the data checksum they get wrong corrected
// (A6 02), decodes to their label; the refusal in its 5-byte form, printed with no acknowledge
// before it, says there is none.
TEST_F(ScriptedId, TheNotesTi83PlusExampleDecodesToItsLabel) {
    Use(Model::Ti83Plus);
    calc.Expect(17); // the request: 23 A2 0B 00, 11 bytes, checksum
    const Bytes var = {0x73, 0x06, 0x0B, 0x00, 0x0B, 0x00, 0x26, 0,   0,
                       0,    0,    0,    0,    0,    0,    0x31, 0x00};
    const Bytes data = {0x73, 0x15, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x80, 0x0A,
                        0x32, 0xCC, 0xE3, 0x01, 0x21, 0x18, 0xA6, 0x02};
    EXPECT_EQ(var, DataPacket(0x73, CmdVar, Bytes(var.begin() + 4, var.end() - 2)));
    EXPECT_EQ(data, DataPacket(0x73, CmdData, kExampleIdList));
    calc.Send(Concat({Ack(0x73), var}));
    calc.Expect(8); // acknowledge, clear to send
    calc.Send(Concat({Ack(0x73), data}));
    calc.Expect(4);
    CalculatorId got;
    ASSERT_EQ(Ask(got), RequestResult::Done) << Messages();
    EXPECT_EQ(got.text, "0A32C-CE301-1821");
    EXPECT_TRUE(calc.Done());
    const Bytes& pc = calc.FromPc();
    ASSERT_GE(pc.size(), 17u);
    EXPECT_EQ(Bytes(pc.begin(), pc.begin() + 17),
              DataPacket(0x23, CmdReq, {0, 0, 0x26, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScriptedId, TheNotesRefusalSaysThereIsNoIdList) {
    Use(Model::Ti83Plus);
    calc.Expect(17);
    calc.Send({0x73, 0x36, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03, 0x00});
    calc.Expect(4);
    CalculatorId got;
    EXPECT_EQ(Ask(got), RequestResult::NotFound);
    EXPECT_TRUE(host.messages.empty()) << Messages();
    EXPECT_TRUE(calc.Done());
}

// The TI-89 Titanium's header as the notes print it, with its checksum corrected (03 02), and
// a data packet of our own characters.
TEST_F(ScriptedId, TheNotesTi89HeaderAndAnIdOfOurOwn) {
    Use(Model::Ti89Titanium);
    calc.Expect(12); // 08 A2 06 00, 00 00 00 00 22 00, checksum
    const Bytes var = {0x98, 0x06, 0x0D, 0x00, 0x12, 0x00, 0x00, 0x00, 0x22, 0x06,
                       'I',  'D',  'L',  'I',  'S',  'T',  0x00, 0x03, 0x02};
    EXPECT_EQ(var, DataPacket(0x98, CmdVar, Bytes(var.begin() + 4, var.end() - 2)));
    Bytes body = {0, 0, 0, 0, 0x01, 0x00, 0x0E, 0x00};
    for (char c : std::string("1234567890ABCD"))
        body.push_back(static_cast<std::uint8_t>(c));
    calc.Send(Concat({Ack(0x98), var}));
    calc.Expect(8);
    calc.Send(Concat({Ack(0x98), DataPacket(0x98, CmdData, body)}));
    calc.Expect(4);
    calc.Send(Eot(0x98));
    calc.Expect(4);
    CalculatorId got;
    ASSERT_EQ(Ask(got), RequestResult::Done) << Messages();
    EXPECT_EQ(got.text, "1234567890ABCD");
    EXPECT_TRUE(calc.Done());
}

// Answers that lie or break off: each ends with its result and, where it was refused, one
// message that says what came; never an ID.
TEST(ScriptedIdAnswers, HostileAnswersAreRefused) {
    const auto var83 = [](std::uint16_t size, std::uint8_t type) {
        Bytes h = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), type};
        h.resize(11, 0);
        return DataPacket(0x73, CmdVar, h);
    };
    const Bytes goodVar = var83(11, 0x26);
    const Bytes goodData = DataPacket(0x73, CmdData, kExampleIdList);
    Bytes badSum = goodData;
    badSum.back() ^= 0x40;
    Bytes longData = DataPacket(0x73, CmdData, Bytes(12, 1));
    const Bytes huge = {0x73, 0x15, 0xFF, 0xFF};
    struct Case {
        const char* what;
        Bytes first;      // after the request
        Bytes afterClear; // after the PC's acknowledge and clear to send; empty: none asked
        RequestResult result;
        const char* message; // a part of the message, or null for none
    };
    const Case cases[] = {
        {"wrong type",
         Concat({Ack(0x73), var83(11, 0x05)}),
         {},
         RequestResult::Failed,
         "type 0x05"},
        {"wrong size",
         Concat({Ack(0x73), var83(12, 0x26)}),
         {},
         RequestResult::Failed,
         "ID list of 12 bytes"},
        {"size over the buffer",
         Concat({Ack(0x73), var83(0xFFFF, 0x26)}),
         {},
         RequestResult::Failed,
         "65535 bytes"},
        {"header over the buffer",
         Concat({Ack(0x73), Bytes{0x73, 0x06, 0x2C, 0x01}}),
         {},
         RequestResult::Failed,
         "300 bytes"},
        {"data longer than announced", Concat({Ack(0x73), goodVar}), Concat({Ack(0x73), longData}),
         RequestResult::Failed, "holds 12 bytes"},
        {"data over the buffer", Concat({Ack(0x73), goodVar}), Concat({Ack(0x73), huge}),
         RequestResult::Failed, "65535"},
        {"bad checksum", Concat({Ack(0x73), goodVar}), Concat({Ack(0x73), badSum}),
         RequestResult::Failed, "checksum"},
        {"answer of another model", Concat({Ack(0x98)}), {}, RequestResult::Failed, "0x98"},
        {"silence", {}, {}, RequestResult::NoAnswer, "No answer"},
        {"cut mid-packet",
         Concat({Ack(0x73), Bytes(goodVar.begin(), goodVar.begin() + 7)}),
         {},
         RequestResult::NoAnswer,
         "No answer"},
        {"cut before the data", Concat({Ack(0x73), goodVar}), Ack(0x73), RequestResult::NoAnswer,
         "No answer"},
        {"something else",
         Concat({Ack(0x73), Eot(0x73)}),
         {},
         RequestResult::Failed,
         "unexpected packet"},
        {"acknowledged, then no ID list",
         Concat({Ack(0x73), DataPacket(0x73, CmdSkip, {0x01})}),
         {},
         RequestResult::NotFound,
         nullptr},
    };
    for (const Case& c : cases) {
        Scripted f(Model::Ti83Plus);
        f.calc.Expect(17);
        if (!c.first.empty()) f.calc.Send(c.first);
        if (!c.afterClear.empty()) {
            f.calc.Expect(8);
            f.calc.Send(c.afterClear);
        }
        f.calc.Expect(1000); // whatever more the PC sends
        CalculatorId got;
        EXPECT_EQ(RequestCalculatorId(f.s, f.host, got, {kShortWait}), c.result) << c.what;
        EXPECT_TRUE(got.text.empty()) << c.what;
        if (c.message == nullptr) {
            EXPECT_TRUE(f.host.messages.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(f.host.messages.size(), 1u) << c.what;
        EXPECT_NE(f.host.messages[0].text.find(c.message), std::string::npos)
            << c.what << ": " << f.host.messages[0].text;
    }
}

// The TI-89 family's own checks: a character count that does not fit the data, an end of
// transmission that never comes.
TEST(ScriptedIdAnswers, Ti89CountAndEndAreChecked) {
    const auto var89 = [](std::uint32_t size) {
        Bytes h = {
            static_cast<std::uint8_t>(size), 0, 0, 0, 0x22, 6, 'I', 'D', 'L', 'I', 'S', 'T', 0};
        return DataPacket(0x98, CmdVar, h);
    };
    Bytes lying = {0, 0, 0, 0, 1, 0, 0x0F, 0}; // says 15 characters, holds 14
    lying.resize(lying.size() + 14, 'A');
    Bytes fine = {0, 0, 0, 0, 1, 0, 0x0E, 0};
    fine.resize(fine.size() + 14, 'A');
    struct Case {
        const char* what;
        Bytes data;
        Bytes after;
        RequestResult result;
        const char* message;
    };
    const Case cases[] = {
        {"count", DataPacket(0x98, CmdData, lying), {}, RequestResult::Failed, "gives 15"},
        {"no end", DataPacket(0x98, CmdData, fine), {}, RequestResult::NoAnswer, "No answer"},
        {"other end", DataPacket(0x98, CmdData, fine), Ack(0x98), RequestResult::Failed,
         "unexpected"},
    };
    for (const Case& c : cases) {
        Scripted f(Model::Ti89Titanium);
        f.calc.Expect(12);
        f.calc.Send(Concat({Ack(0x98), var89(18)}));
        f.calc.Expect(8);
        f.calc.Send(Concat({Ack(0x98), c.data}));
        f.calc.Expect(4);
        if (!c.after.empty()) f.calc.Send(c.after);
        f.calc.Expect(1000);
        CalculatorId got;
        EXPECT_EQ(RequestCalculatorId(f.s, f.host, got, {kShortWait}), c.result) << c.what;
        ASSERT_EQ(f.host.messages.size(), 1u) << c.what;
        EXPECT_NE(f.host.messages[0].text.find(c.message), std::string::npos)
            << c.what << ": " << f.host.messages[0].text;
    }
}

// The cable cut after every byte the calculator sends, and data sent with wrong checksums: the
// request ends (no answer, or refused) and never gives an ID that is not the calculator's.
TEST(CalculatorId, CutAtEveryPointOrDamagedNeverGivesAWrongId) {
    for (Model m : {Model::Ti83Plus, Model::Ti89Titanium}) {
        const Bytes id = vcalc::DefaultCalculatorId(m, 0);
        const std::string whole =
            m == Model::Ti83Plus ? Ti83PlusIdListText(id) : CharacterIdText(id);
        bool completed = false;
        for (std::size_t cut = 0; cut < 80 && !completed; ++cut) {
            Link l(m);
            l.calc.CutAfter(cut);
            CalculatorId got;
            const RequestResult r =
                RequestCalculatorId(l.s, l.host, got, {std::chrono::milliseconds{20}});
            if (r == RequestResult::Done) {
                EXPECT_EQ(got.text, whole);
                completed = true;
            } else {
                EXPECT_TRUE(r == RequestResult::NoAnswer || r == RequestResult::Failed)
                    << vcalc::ModelName(m) << " cut after " << cut;
                EXPECT_TRUE(got.text.empty());
                EXPECT_EQ(l.host.messages.size(), 1u) << l.OnlyMessage();
            }
        }
        EXPECT_TRUE(completed) << vcalc::ModelName(m) << ": the ID list is longer than 80 bytes";
        Link l(m);
        l.calc.InjectFault(vcalc::Fault::WrongChecksum);
        CalculatorId got;
        EXPECT_EQ(RequestCalculatorId(l.s, l.host, got, {kShortWait}), RequestResult::Failed);
        EXPECT_TRUE(l.HasMessage("checksum")) << l.OnlyMessage();
    }
}

// A USB calculator unplugged at every transfer of the conversation: a failure with the unplug
// message, never a wrong ID.
TEST(CalculatorId, UnpluggedAtEveryPointOverUsb) {
    for (const auto& [usb, model] :
         {std::pair{dusb::UsbModel::Ti84Plus, Model::Ti84Plus},
          std::pair{dusb::UsbModel::Ti89Titanium, Model::Ti89Titanium}}) {
        bool completed = false;
        for (long after = 0; after < 40 && !completed; ++after) {
            UsbLink link(usb, model);
            auto& [calc, s, host] = link;
            calc.SetUnplugAfter(after);
            CalculatorId got;
            const RequestResult r = RequestCalculatorId(s, host, got, {kShortWait});
            if (r == RequestResult::Done) {
                EXPECT_FALSE(got.text.empty());
                completed = true;
                continue;
            }
            EXPECT_EQ(r, RequestResult::Failed) << after;
            EXPECT_TRUE(calc.Gone()) << after;
            ASSERT_EQ(host.messages.size(), 1u) << after;
            EXPECT_NE(host.messages[0].text.find("unplugged"), std::string::npos)
                << host.messages[0].text;
        }
        EXPECT_TRUE(completed);
    }
}

} // namespace
} // namespace quenbix::test
