// SPDX-License-Identifier: GPL-3.0-or-later
// Every request over direct USB against the virtual USB calculator of each model, through the
// same raw and virtual packet code a real calculator's bytes take; and the calculator that
// lies, stalls, loops or is unplugged at every point of a conversation.
#include <gtest/gtest.h>

#include "dusb/requests.h"
#include "link/link_state.h"
#include "support/scripted_host.h"
#include "vcalc/usb_calculator.h"

namespace quenbix {
namespace {

using dusb::Outcome;
using dusb::UsbEntry;
using dusb::UsbModel;

class UsbModels : public ::testing::TestWithParam<UsbModel> {
  protected:
    UsbModels() : calc(GetParam()) { s.Transferring = 1; }
    dusb::Session Make(std::chrono::milliseconds wait = std::chrono::milliseconds{500}) {
        dusb::Session session(calc, s, host, wait);
        session.SetLongestDelay(std::chrono::milliseconds{300});
        return session;
    }
    const dusb::UsbModelSpec& spec() const { return calc.spec(); }
    UsbEntry Entry(const std::string& name, std::uint8_t type) const {
        UsbEntry e;
        e.name = {spec().folders ? "main" : "", name};
        e.type = type;
        return e;
    }
    vcalc::UsbCalculator calc;
    LinkState s;
    test::ScriptedHost host;
};

TEST_P(UsbModels, ProbeNamesTheModelItsOsAndFreeMemory) {
    dusb::Session session = Make();
    dusb::UsbCalcInfo info;
    ASSERT_TRUE(dusb::Probe(session, info)) << session.message();
    EXPECT_EQ(info.model, GetParam());
    EXPECT_EQ(info.productName, spec().productName);
    EXPECT_FALSE(info.osVersion.empty());
    EXPECT_EQ(info.freeRam, spec().ram);
    EXPECT_EQ(info.freeArchive, spec().archive);
    EXPECT_EQ(session.bufferSize(), spec().bufferSize);
}

TEST_P(UsbModels, VariablesGoThereAndBackAndAreListedAndDeleted) {
    // A program larger than any raw packet, and a small real to the archive.
    std::vector<std::uint8_t> program(3000);
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::vector<std::uint8_t> real = {0x00, 0x80, 0x31, 0x41, 0x59, 0, 0, 0, 0};
    UsbEntry prog = Entry("PROG", 0x05);
    prog.version = 0x0B;
    {
        dusb::Session session = Make();
        ASSERT_TRUE(dusb::SendVariable(session, spec(), prog, program, false)) << session.message();
        ASSERT_TRUE(dusb::SendVariable(session, spec(), Entry("A", 0x00), real, true))
            << session.message();
    }
    dusb::Session session = Make();
    std::vector<UsbEntry> listed;
    ASSERT_TRUE(dusb::List(session, spec(), listed)) << session.message();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name.name, "PROG");
    EXPECT_EQ(listed[0].name.folder, spec().folders ? "main" : "");
    EXPECT_EQ(listed[0].size, 3000u);
    EXPECT_EQ(listed[0].type, 0x05);
    EXPECT_EQ(listed[0].typeCode, spec().typePrefix | 0x05);
    EXPECT_FALSE(listed[0].archived);
    EXPECT_EQ(listed[0].version, 0x0B);
    EXPECT_TRUE(listed[1].archived);

    std::vector<std::uint8_t> back;
    ASSERT_TRUE(dusb::GetVariable(session, spec(), listed[0], back)) << session.message();
    EXPECT_EQ(back, program);
    ASSERT_TRUE(dusb::GetVariable(session, spec(), listed[1], back));
    EXPECT_EQ(back, real);
    EXPECT_TRUE(listed[1].archived);

    ASSERT_TRUE(dusb::DeleteVariable(session, spec(), listed[0])) << session.message();
    ASSERT_TRUE(dusb::List(session, spec(), listed));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name.name, "A");

    // A variable it does not hold, and a send it refuses: the calculator's code in the message.
    EXPECT_FALSE(dusb::GetVariable(session, spec(), prog, back));
    EXPECT_EQ(session.outcome(), Outcome::CalcError);
    EXPECT_EQ(session.calcError(), 0x0004);
    calc.RefuseNext(0x000C);
    dusb::Session again = Make();
    EXPECT_FALSE(dusb::SendVariable(again, spec(), prog, program, false));
    EXPECT_NE(again.message().find("out of memory"), std::string::npos) << again.message();
    EXPECT_EQ(calc.Memory().size(), 1u);
}

TEST_P(UsbModels, ScreenComesInTheModelsSizeAndColour) {
    dusb::Session session = Make();
    dusb::UsbScreen screen;
    ASSERT_TRUE(dusb::GetScreen(session, spec(), screen)) << session.message();
    EXPECT_EQ(screen.width, spec().screenWidth);
    EXPECT_EQ(screen.height, spec().screenHeight);
    EXPECT_EQ(screen.colour, spec().colour);
    EXPECT_EQ(screen.bytes, calc.Screen());
}

// A calculator that is unplugged at any transfer of a probe, send, listing, fetch, screen shot
// or delete: the request ends with the unplug message, never a hang, never success.
TEST_P(UsbModels, UnpluggedAtEveryPointEndsWithAClearMessage) {
    const std::vector<std::uint8_t> program(1500, 0x42);
    for (long after = 0; after < 120; ++after) {
        vcalc::UsbCalculator c(GetParam());
        c.Memory().push_back({spec().folders ? "main" : "", "OLD", 0x05, false, 0,
                              std::vector<std::uint8_t>(700, 1)});
        c.SetUnplugAfter(after);
        dusb::Session session(c, s, host, std::chrono::milliseconds{300});
        std::vector<UsbEntry> listed;
        std::vector<std::uint8_t> back;
        UsbEntry old = Entry("OLD", 0x05);
        dusb::UsbCalcInfo info;
        dusb::UsbScreen screen;
        const bool done = dusb::Probe(session, info) &&
                          dusb::SendVariable(session, spec(), Entry("NEW", 0x05), program, false) &&
                          dusb::List(session, spec(), listed) &&
                          dusb::GetVariable(session, spec(), old, back) &&
                          // (a colour screen takes over a thousand transfers: not cut here)
                          (spec().colour || dusb::GetScreen(session, spec(), screen)) &&
                          dusb::DeleteVariable(session, spec(), old);
        if (done) {
            EXPECT_EQ(back.size(), 700u);
            EXPECT_EQ(c.Memory().size(), 1u); // OLD deleted, NEW kept
            break;
        }
        EXPECT_EQ(session.outcome(), Outcome::Unplugged) << after << ": " << session.message();
        EXPECT_NE(session.message().find("unplugged"), std::string::npos) << session.message();
        EXPECT_LT(after, 119) << "the conversation should end before 120 transfers";
    }
}

INSTANTIATE_TEST_SUITE_P(AllUsbModels, UsbModels,
                         ::testing::Values(UsbModel::Ti84Plus, UsbModel::Ti84PlusCSE,
                                           UsbModel::Ti84PlusCE, UsbModel::Ti89Titanium),
                         [](const auto& info) { return dusb::UsbSpecOf(info.param).name; });

TEST(UsbFaults, EachFaultEndsWithAMessageAndTheSmallerBufferIsFollowed) {
    LinkState s;
    s.Transferring = 1;
    test::ScriptedHost host;
    struct Case {
        vcalc::UsbFault fault;
        Outcome outcome;
        const char* part;
    } cases[] = {
        {vcalc::UsbFault::NeverAnswer, Outcome::NoAnswer, "awaited the buffer size allocation"},
        {vcalc::UsbFault::ErrorCode, Outcome::CalcError, "error 0022"},
        {vcalc::UsbFault::OversizedPacket, Outcome::Protocol, "more than the 250 agreed"},
        {vcalc::UsbFault::DelayForever, Outcome::NoAnswer, "kept asking for more time"},
    };
    for (const Case& c : cases) {
        vcalc::UsbCalculator calc(UsbModel::Ti84PlusCE);
        calc.InjectFault(c.fault);
        dusb::Session session(calc, s, host, std::chrono::milliseconds{100});
        session.SetLongestDelay(std::chrono::milliseconds{200});
        dusb::UsbCalcInfo info;
        EXPECT_FALSE(dusb::Probe(session, info));
        EXPECT_EQ(session.outcome(), c.outcome) << session.message();
        EXPECT_NE(session.message().find(c.part), std::string::npos) << session.message();
    }
    // A smaller buffer: every raw packet both ways stays within it, and the data arrives whole.
    vcalc::UsbCalculator calc(UsbModel::Ti89Titanium);
    calc.InjectFault(vcalc::UsbFault::SmallBuffer);
    dusb::Session session(calc, s, host, std::chrono::milliseconds{300});
    std::vector<std::uint8_t> data(2000, 7);
    UsbEntry e;
    e.name = {"main", "big"};
    e.type = 0x0C;
    ASSERT_TRUE(dusb::SendVariable(session, calc.spec(), e, data, false)) << session.message();
    EXPECT_EQ(session.bufferSize(), 64u);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(dusb::GetVariable(session, calc.spec(), e, back)) << session.message();
    EXPECT_EQ(back, data);
}

} // namespace
} // namespace quenbix
