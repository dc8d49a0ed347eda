// SPDX-License-Identifier: GPL-3.0-or-later
// The USB calculator over a fake of the libusb calls: which devices it takes, its set-up, and
// the raw packets of a conversation through short transfers, a frame split over two bulk
// reads, a stall and an unplug.
#include <gtest/gtest.h>

#include "cables/fake_usb.h"
#include "cables/usb_calculator.h"
#include "dusb/bytes.h"
#include "dusb/session.h"
#include "dusb/variable_packets.h"
#include "link/link_state.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using test::FakeUsb;
using test::Hex;
using Strings = std::vector<std::string>;

UsbDevice Device(int bus, const char* ports, std::uint16_t product,
                 std::uint16_t vendor = UsbCalculator::kVendor) {
    return UsbDevice{bus, ports, vendor, product};
}

const auto kAck = Hex("00 00 00 02 05 E0 00");

struct UsbCalculatorFixture : ::testing::Test {
    FakeUsb usb;
    LinkState s;
    test::ScriptedHost host;
    std::unique_ptr<UsbPipe> pipe;

    void SetUp() override {
        usb.devices = {Device(1, "2", 0xE001), Device(1, "3", 0xC52B, 0x046D),
                       Device(2, "1", 0xE008)};
        s.Transferring = 1;
    }
    void Open(const std::string& place = "") {
        CableOpenResult r = UsbCalculator::Open(usb, place);
        ASSERT_TRUE(r.usb) << r.error;
        pipe = std::move(r.usb);
        usb.Take();
    }
};

TEST_F(UsbCalculatorFixture, OpensTheFirstCalculatorWithConfigurationAndInterfaceAndGivesThemBack) {
    Open();
    EXPECT_EQ(pipe->Name(), "usb:2-1");
    pipe.reset();
    EXPECT_EQ(usb.Take(), (Strings{"release", "close"}));
    EXPECT_EQ(usb.openHandles, 0);

    CableOpenResult r = UsbCalculator::Open(usb, "2-1");
    ASSERT_TRUE(r.usb);
    EXPECT_EQ(usb.Take(), (Strings{"list", "open 2-1", "config 1", "claim 0"}));
}

TEST_F(UsbCalculatorFixture, RefusesWhatIsNoCalculatorAndNamesTheFix) {
    struct Case {
        std::string place;
        UsbResult open;
        const char* parts[2];
    } cases[] = {
        {"1-2", UsbResult::Ok, {"0451:E001, the SilverLink cable", "--cable silverlink:1-2"}},
        {"1-3", UsbResult::Ok, {"046D:C52B", "not a calculator's own USB port"}},
        {"4-4", UsbResult::Ok, {"No USB device at 4-4", "Calculators plugged in: 2-1."}},
        {"", UsbResult::Access, {"usb:2-1: permission denied", "69-quenbix.rules"}},
        {"", UsbResult::Busy, {"usb:2-1 is busy", "Close that program"}},
    };
    for (const Case& c : cases) {
        usb.openResult = c.open;
        CableOpenResult r = UsbCalculator::Open(usb, c.place);
        EXPECT_FALSE(r.usb);
        for (const char* part : c.parts)
            EXPECT_NE(r.error.find(part), std::string::npos) << r.error;
    }
    usb.openResult = UsbResult::Ok;
    usb.devices = {Device(1, "2", 0xE001)};
    CableOpenResult none = UsbCalculator::Open(usb, "");
    EXPECT_NE(none.error.find("No calculator found on USB"), std::string::npos);
    EXPECT_NE(none.error.find("--cable silverlink"), std::string::npos);
    // A claim that fails closes the device again.
    usb.devices = {Device(2, "1", 0xE004)};
    usb.claimResult = UsbResult::Busy;
    EXPECT_FALSE(UsbCalculator::Open(usb, "").usb);
    EXPECT_EQ(usb.openHandles, 0);
}

TEST_F(UsbCalculatorFixture, ShortSplitAndStalledReadsStillGiveWholePackets) {
    Open();
    // The allocation in two short reads, a stall, then the mode answer split over two reads
    // with the surplus of nothing.
    usb.reads = {
        {UsbResult::Ok, Hex("00 00 00")},
        {UsbResult::Timeout, Hex("04 02 00 00 00 FA")}, // the rest, with a time-out after it
        {UsbResult::Pipe, {}},
        {UsbResult::Ok, kAck},
        {UsbResult::Ok, Hex("00 00 00 0A 04 00 00 00")},
        {UsbResult::Ok, Hex("04 00 12 00 00 07 D0")},
    };
    dusb::Session session(*pipe, s, host, std::chrono::milliseconds{300});
    ASSERT_TRUE(session.Negotiate()) << session.message();
    ASSERT_TRUE(session.Send(dusb::VirtualType::SetMode, dusb::EncodeSetMode(dusb::Mode::Normal)))
        << session.message();
    dusb::VirtualPacket p;
    ASSERT_TRUE(session.Expect(dusb::VirtualType::ModeAcknowledgement, p, "the mode"))
        << session.message();
    EXPECT_EQ(p.data, Hex("00 00 07 D0"));
    const Strings calls = usb.Take();
    // One raw packet per bulk OUT transfer; the stalled IN pipe cleared.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "out 9"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "out 21"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reset in"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "out 7"), 1); // the mode answer acknowledged
}

TEST_F(UsbCalculatorFixture, APipeThatKeepsStallingOrAnUnplugEndsTheConversation) {
    Open();
    usb.reads = {
        {UsbResult::Pipe, {}}, {UsbResult::Pipe, {}}, {UsbResult::Pipe, {}}, {UsbResult::Pipe, {}}};
    dusb::Session stalled(*pipe, s, host, std::chrono::milliseconds{300});
    EXPECT_FALSE(stalled.Negotiate());
    EXPECT_EQ(stalled.outcome(), dusb::Outcome::PipeFailed);
    EXPECT_NE(stalled.message().find("stalled its pipe"), std::string::npos) << stalled.message();

    Open();
    usb.reads = {{UsbResult::Ok, Hex("00 00 00 04 02 00 00 00 FA")},
                 {UsbResult::Ok, kAck},
                 {UsbResult::Ok, Hex("00 00 00 FA 03 00 00 10 00 00 0D")},
                 {UsbResult::NoDevice, {}}};
    dusb::Session session(*pipe, s, host, std::chrono::milliseconds{300});
    ASSERT_TRUE(session.Negotiate());
    ASSERT_TRUE(session.Send(dusb::VirtualType::VariableRequest, Hex("00 01 41 00")));
    dusb::VirtualPacket p;
    EXPECT_FALSE(session.Receive(p, "the variable's contents"));
    EXPECT_EQ(session.outcome(), dusb::Outcome::Unplugged);
    EXPECT_NE(session.message().find("usb:2-1: the calculator was unplugged"), std::string::npos)
        << session.message();
    EXPECT_NE(session.message().find("awaited the variable's contents"), std::string::npos);
}

} // namespace
} // namespace quenbix
