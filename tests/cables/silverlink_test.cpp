// SPDX-License-Identifier: GPL-3.0-or-later
// The SilverLink over a fake of the libusb calls: opening and its pipe resets, whole 32-byte
// block reads whose surplus waits for the next read, empty reads, writes of up to 32 bytes,
// the device vanishing, and the TI devices that are not a SilverLink.
#include <gtest/gtest.h>

#include "cables/fake_sys_io.h"
#include "cables/fake_usb.h"
#include "cables/silverlink.h"
#include "cables/virtual_byte_cable.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "link/wire.h"
#include "support/one_byte_a_write.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/receive.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using test::Contains;
using test::FakeUsb;
using test::OneByteAWrite;

UsbDevice Device(int bus, const char* ports, std::uint16_t product,
                 std::uint16_t vendor = SilverLink::kVendor) {
    return UsbDevice{bus, ports, vendor, product};
}

struct SilverLinkFixture : ::testing::Test {
    FakeUsb usb;
    LinkState s;
    test::ScriptedHost host;
    std::unique_ptr<ByteCable> link;

    void SetUp() override {
        usb.devices = {Device(1, "2", 0xC52B, 0x046D), Device(1, "4", 0xE001)};
    }
    void Open(const std::string& place = "") {
        CableOpenResult r = SilverLink::Open(usb, place);
        ASSERT_TRUE(r.bytes) << r.error;
        link = std::move(r.bytes);
        s.Bytes = link.get();
        s.Transferring = 1;
        usb.Take();
    }
};

// What an earlier program left in the cable is dropped between two resets of both pipes, and
// never read as the calculator's.
TEST_F(SilverLinkFixture, OpeningResetsBothPipesAndDropsWhatWasPending) {
    usb.reads = {{UsbResult::Ok, {0xAA, 0xBB}}, {UsbResult::Ok, Bytes(32, 0xCC)}};
    CableOpenResult r = SilverLink::Open(usb, "");
    ASSERT_TRUE(r.bytes) << r.error;
    EXPECT_EQ(r.bytes->Name(), "silverlink:1-4");
    EXPECT_EQ(usb.Take(), (Strings{"list", "open 1-4", "claim 0", "reset out", "reset in", "in 32",
                                   "in 32", "in 32", "reset out", "reset in"}));
    std::uint8_t b = 0;
    EXPECT_EQ(r.bytes->Read(&b, 1, std::chrono::milliseconds(1)), 0);
    r.bytes.reset();
    EXPECT_EQ(usb.Take(), (Strings{"in 32", "release", "close"}));
    EXPECT_EQ(usb.openHandles, 0);
}

// A packet split over two USB blocks is read whole; every read asks for a whole block, and
// what a block holds past the bytes wanted is kept for the next read.
TEST_F(SilverLinkFixture, ReadsWholeBlocksAndKeepsTheSurplus) {
    Open();
    const Bytes packet = {0x85, 0x15, 0x03, 0x00, 0x01, 0x02, 0xFF, 0x02, 0x01};
    usb.reads = {{UsbResult::Ok, Bytes(packet.begin(), packet.begin() + 3)},
                 {UsbResult::Ok, {}}, // neither data nor an error: asked again
                 {UsbResult::Ok, Bytes(packet.begin() + 3, packet.end())}};
    GetBlock(s, host, s.HeaderBuf, 2, false);
    GetBlock(s, host, s.ReplyBuf, 2, false);
    GetBlock(s, host, s.HeaderBuf + 2, 5, false);
    EXPECT_EQ(s.Transferring, 1);
    EXPECT_EQ(Bytes(s.HeaderBuf, s.HeaderBuf + 7),
              (Bytes{0x85, 0x15, 0x01, 0x02, 0xFF, 0x02, 0x01}));
    EXPECT_EQ(Bytes(s.ReplyBuf, s.ReplyBuf + 2), (Bytes{0x03, 0x00}));
    EXPECT_EQ(usb.Take(), (Strings{"in 32", "in 32", "in 32"}));
}

TEST_F(SilverLinkFixture, WritesPacketsOfOneToThirtyTwoBytes) {
    Open();
    SendAck(s, host);
    EXPECT_EQ(usb.Take(), (Strings{"out 4"}));
    const Bytes many(40, 0x5A);
    EXPECT_EQ(link->Write(many.data(), many.size(), std::chrono::milliseconds(5)), 32);
    EXPECT_EQ(usb.Take(), Strings{"out 32"});
    EXPECT_EQ(usb.written.size(), 36u);
}

class TraceRecorder : public ByteObserver {
  public:
    void ByteSent(std::uint8_t value) override { sent.push_back(value); }
    void ByteReceived(std::uint8_t) override {}
    Bytes sent;
};

// A data packet of 100 bytes (106 with its machine ID, command, length and checksum) goes out
// in bulk packets of up to 32 bytes, byte for byte what one byte a transfer sends, with the same
// trace and the same meter reports. A transfer that times out part way has the rest sent in the
// next; a cable pulled out part way ends the transfer with its text and sends nothing more.
TEST_F(SilverLinkFixture, SendsAPacketInBulkPacketsOfUpToThirtyTwoBytes) {
    Bytes data(100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 200);
    Bytes frame = {kTi89, CmdData, 100, 0};
    frame.insert(frame.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : data)
        sum += b;
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));

    struct Case {
        const char* what;
        bool oneByteAWrite;
        std::deque<int> takes; // bytes each bulk OUT takes before it times out
        long transfersLeft;    // before it is unplugged; -1 never
        Strings calls;
        std::size_t written; // bytes that reach the cable
    } cases[] = {
        {"one byte a transfer, as before", true, {}, -1, Strings(106, "out 1"), 106},
        {"whole bulk packets", false, {}, -1, {"out 32", "out 32", "out 32", "out 10"}, 106},
        {"transfers that time out part way",
         false,
         {32, 20, 0, 32},
         -1,
         {"out 32", "out 32", "out 32", "out 32", "out 22"},
         106},
        {"unplugged after two packets", false, {}, 2, {"out 32", "out 32", "out 32"}, 64},
    };
    std::vector<int> meterBefore;
    std::pair<std::int32_t, std::int32_t> lastReportBefore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsb fresh;
        fresh.devices = usb.devices;
        CableOpenResult r = SilverLink::Open(fresh, "1-4");
        ASSERT_TRUE(r.bytes) << r.error;
        fresh.Take();
        fresh.outTakes = c.takes;
        fresh.transfersLeft = c.transfersLeft;
        OneByteAWrite oneByte(*r.bytes);
        LinkState st;
        test::ScriptedHost h;
        Meter meter{&h, 300};
        TraceRecorder trace;
        st.Bytes = c.oneByteAWrite ? static_cast<ByteCable*>(&oneByte) : r.bytes.get();
        st.MeterCtl = &meter;
        st.Observer = &trace;
        SetCalcType(st, kTi89);
        st.Transferring = 1;
        std::copy(data.begin(), data.end(), st.TransferBuf.begin() + 2);
        ASSERT_TRUE(FrameTransferBuf(st, 100));
        SendTransferBuf(st, h, CmdData, 100, true);

        EXPECT_EQ(fresh.Take(), c.calls);
        const Bytes expected(frame.begin(), frame.begin() + static_cast<long>(c.written));
        EXPECT_EQ(fresh.written, expected);
        if (c.transfersLeft < 0) {
            EXPECT_EQ(st.Transferring, 1);
            EXPECT_EQ(trace.sent, expected);
            if (c.oneByteAWrite) {
                meterBefore = h.meterPositions;
                lastReportBefore = {meter.LastCount, meter.LastTotal};
                EXPECT_EQ(lastReportBefore, std::make_pair(103, 104));
            } else {
                EXPECT_EQ(h.meterPositions, meterBefore);
                EXPECT_EQ(std::make_pair(meter.LastCount, meter.LastTotal), lastReportBefore);
            }
        } else {
            EXPECT_EQ(st.Transferring, 0);
            EXPECT_TRUE(Contains(h.LastStatus(), "silverlink:1-4: the SilverLink is gone"));
            EXPECT_EQ(trace.sent, expected);
        }
    }
}

// Pulled out in the middle of a read or a write: the transfer ends with the message, and the
// interface and device are let go.
TEST_F(SilverLinkFixture, ACableUnpluggedInTheMiddleEndsTheTransferWithAMessage) {
    for (bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "reading" : "writing");
        FakeUsb fresh;
        fresh.devices = usb.devices;
        CableOpenResult r = SilverLink::Open(fresh, "1-4");
        ASSERT_TRUE(r.bytes) << r.error;
        LinkState st;
        test::ScriptedHost h;
        st.Bytes = r.bytes.get();
        st.Transferring = 1;
        if (reading) {
            fresh.reads = {{UsbResult::Ok, {0x85, 0x56}}, {UsbResult::NoDevice, {}}};
            GetBlock(st, h, st.HeaderBuf, 4, false);
        } else {
            fresh.gone = true;
            SendAck(st, h);
        }
        EXPECT_EQ(st.Transferring, 0);
        EXPECT_TRUE(Contains(h.LastStatus(), "silverlink:1-4: the SilverLink is gone"));
        r.bytes.reset();
        EXPECT_EQ(fresh.openHandles, 0);
        EXPECT_FALSE(fresh.claimed);
    }
}

// Calculators with a USB port of their own share TI's vendor id and are never driven as a
// SilverLink; every refusal names the device and what to do.
TEST(SilverLinkOpen, RefusesWhatIsNotAUsableSilverLink) {
    struct Case {
        const char* what;
        std::vector<UsbDevice> devices;
        std::string place;
        std::function<void(FakeUsb&)> setUp;
        CableError kind;
        Strings says;
    } cases[] = {
        {"a calculator's own port, chosen by place",
         {Device(2, "1", 0xE004)},
         "2-1",
         nullptr,
         CableError::Refused,
         {"2-1 is 0451:E004", "calculator with its own USB port", "not driven as a SilverLink"}},
        {"only a calculator's own port plugged in",
         {Device(1, "3", 0xE008)},
         "",
         nullptr,
         CableError::Refused,
         {"0451:E008", "not a SilverLink cable (0451:E001)"}},
        {"another maker's device at the place",
         {Device(1, "3", 0x0001, 0x1234), Device(1, "4", 0xE001)},
         "1-3",
         nullptr,
         CableError::Refused,
         {"1234:0001", "not a SilverLink"}},
        {"nothing plugged in", {}, "", nullptr, CableError::Missing, {"No SilverLink found"}},
        {"nothing at the place",
         {Device(1, "4", 0xE001), Device(3, "1.2", 0xE001)},
         "1-5",
         nullptr,
         CableError::Missing,
         {"No USB device at 1-5", "SilverLinks plugged in: 1-4, 3-1.2"}},
        {"no permission",
         {Device(1, "4", 0xE001)},
         "",
         [](FakeUsb& u) { u.openResult = UsbResult::Access; },
         CableError::Permission,
         {"silverlink:1-4: permission denied", "69-quenbix.rules", "udevadm control --reload-rules"}},
        {"claimed by another program",
         {Device(1, "4", 0xE001)},
         "1-4",
         [](FakeUsb& u) { u.claimResult = UsbResult::Busy; },
         CableError::Busy,
         {"silverlink:1-4 is busy"}},
        {"gone while opened",
         {Device(1, "4", 0xE001)},
         "",
         [](FakeUsb& u) { u.gone = true; },
         CableError::Failed,
         {"the SilverLink is gone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsb usb;
        usb.devices = c.devices;
        if (c.setUp) c.setUp(usb);
        CableOpenResult r = SilverLink::Open(usb, c.place);
        EXPECT_FALSE(r.bytes);
        EXPECT_EQ(r.kind, c.kind);
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(r.error, part));
        EXPECT_EQ(usb.openHandles, 0);
        EXPECT_FALSE(usb.claimed);
        for (const std::string& call : usb.calls) // nothing sent to a device refused
            EXPECT_NE(call.rfind("out", 0), 0u) << call;
    }
}

// The real SilverLink code end to end, with the calculator behind the fake's far end.
TEST(SilverLinkTransfer, ReceivesAndSendsAVariableThroughTheCable) {
    test::TempDir dir;
    vcalc::VirtualCalculator calc(vcalc::Model::Ti89);
    VirtualByteCable far(calc, "far");
    FakeUsb usb;
    usb.devices = {Device(1, "4", 0xE001)};
    CableOpenResult r = SilverLink::Open(usb, "");
    ASSERT_TRUE(r.bytes) << r.error;
    usb.far = &far;
    const Bytes data = {0, 0, 0, 0, 0, 3, 7, 8, 9};
    const Bytes header = vcalc::BuildVarHeader(vcalc::Model::Ti89, 9, 0x0C, "main\\silver");
    calc.Memory().push_back(vcalc::DecodeVariable(vcalc::Model::Ti89, header, {data}));

    LinkState s;
    test::ScriptedHost host;
    Meter meter{&host, 100};
    s.Bytes = r.bytes.get();
    s.MeterCtl = &meter;
    calc.SendVariables();
    s.Transferring = 1;
    HandleReceive(s, host);
    ASSERT_EQ(host.savedFiles.size(), 1u);

    calc.Memory().clear();
    std::snprintf(s.FileName, sizeof s.FileName, "%s", host.savedFiles[0].c_str());
    s.Transferring = 1;
    SendFile(s, host);
    EndOfBatch(s, host, EndRule::SingleFile);
    EXPECT_TRUE(s.Transferring);
    ASSERT_EQ(calc.Memory().size(), 1u);
    EXPECT_EQ(calc.Memory()[0].parts, std::vector<Bytes>{data});
    EXPECT_TRUE(calc.ProtocolErrors().empty());
}

// Pulled out while a variable's data comes in: the receive stops with the message, the cable
// is let go, and no file is left behind, whole or in part.
TEST(SilverLinkTransfer, AReceiveCutOffByUnpluggingSavesNothing) {
    test::TempDir dir;
    vcalc::VirtualCalculator calc(vcalc::Model::Ti85);
    VirtualByteCable far(calc, "far");
    FakeUsb usb;
    usb.devices = {Device(1, "4", 0xE001)};
    CableOpenResult r = SilverLink::Open(usb, "");
    ASSERT_TRUE(r.bytes) << r.error;
    usb.far = &far;
    const Bytes data(600, 0x42);
    calc.Memory().push_back(vcalc::DecodeVariable(
        vcalc::Model::Ti85, vcalc::BuildVarHeader(vcalc::Model::Ti85, 600, 0x12, "CUT"), {data}));
    usb.transfersLeft = 300; // well into the data packet

    LinkState s;
    test::ScriptedHost host;
    Meter meter{&host, 100};
    s.Bytes = r.bytes.get();
    s.MeterCtl = &meter;
    calc.SendVariables();
    s.Transferring = 1;
    HandleReceive(s, host);
    EXPECT_EQ(s.Transferring, 0);
    bool told = false;
    for (const std::string& status : host.statuses)
        told |= status.find("silverlink:1-4: the SilverLink is gone") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_FALSE(host.meterPositions.empty()); // the data had started to come
    EXPECT_TRUE(host.savedFiles.empty());
    EXPECT_TRUE(dir.Entries().empty());
    r.bytes.reset();
    EXPECT_EQ(usb.openHandles, 0);
}

} // namespace
} // namespace quenbix
