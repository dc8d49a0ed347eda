// SPDX-License-Identifier: GPL-3.0-or-later
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "cables/cable_open.h"
#include "cables/fake_sys_io.h"
#include "cables/probe.h"
#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "link/running_link.h"
#include "link/wire.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using namespace std::chrono_literals;
using test::Contains;
using test::FakeRoots;
using test::FakeSysIo;

// Short enough for the tests; every step of the probe shrinks with it.
constexpr auto kTestLimit = 100ms;

struct EndpointPeer : LinePeer {
    LineEndpoint end;
    std::uint8_t Step(std::uint8_t pc) override { return end.Step(pc); }
};

// An other end that drives its lines by a rule of the PC's lines.
struct RulePeer : LinePeer {
    std::function<std::uint8_t(std::uint8_t pc)> rule;
    std::uint8_t Step(std::uint8_t pc) override { return rule(pc); }
};

TEST(Probe, CalculatorThatAnswersIsFoundAndLeftIdle) {
    for (unsigned latency : {0u, 5u}) {
        SCOPED_TRACE(latency);
        EndpointPeer calc;
        calc.end.SetLatency(latency);
        VirtualLine line(&calc, "virtual:ti85");
        line.KeepWrites(true);
        const ProbeReport r = ProbeCable(line, 0x378, 0x379, kTestLimit);
        EXPECT_EQ(r.verdict, ProbeVerdict::CalculatorIdle) << r.text;
        EXPECT_EQ(r.text, "virtual:ti85: the cable works and a calculator answers: it is "
                          "attached and idle, ready for a transfer.");
        // Each line pulled in turn as a bit start, and released.
        EXPECT_EQ(line.Writes(), (std::deque<std::uint8_t>{3, 2, 3, 1, 3, 3}));
        EXPECT_EQ(line.PcDriven(), 3);
        EXPECT_EQ(line.PeerDriven(), 3);
        // The calculator holds two bits of a byte until its link time-out drops them.
        EXPECT_TRUE(calc.end.MidByte());
        calc.end.Reset();
        test::RunningLink link(line);
        LinkState& s = link.s;
        test::ScriptedHost& host = link.host;
        SendByte(s, host, 0x6D);
        ASSERT_EQ(calc.end.Received().size(), 1u);
        EXPECT_EQ(calc.end.Received().front(), 0x6D);
    }
}

TEST(Probe, VerdictsOfTheLinesAtTheOtherEnd) {
    const struct {
        const char* what;
        std::function<std::uint8_t(std::uint8_t)> rule;
        ProbeVerdict verdict;
        const char* says;
    } cases[] = {
        {"nobody answers", [](std::uint8_t) { return std::uint8_t{3}; }, ProbeVerdict::NoCalculator,
         "the cable works (both lines follow), but no calculator answers"},
        {"line 0 held low", [](std::uint8_t) { return std::uint8_t{2}; }, ProbeVerdict::LineHeldLow,
         "line 0 is held low at the other end"},
        {"both held low", [](std::uint8_t) { return std::uint8_t{0}; }, ProbeVerdict::LineHeldLow,
         "both lines read low while the PC releases them"},
        {"answers and never lets go",
         [latched = std::make_shared<std::uint8_t>(3)](std::uint8_t pc) {
             if (pc == 2) *latched = 1;
             return *latched;
         },
         ProbeVerdict::LineHeldLow, "line 1 stays low after the PC released its line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RulePeer peer;
        peer.rule = c.rule;
        VirtualLine line(&peer);
        const ProbeReport r = ProbeCable(line, 0x3FC, 0x3FE, kTestLimit);
        EXPECT_EQ(r.verdict, c.verdict) << r.text;
        EXPECT_TRUE(Contains(r.text, c.says));
        EXPECT_EQ(line.PcDriven(), 3);
    }
}

struct ProbePortFixture : ::testing::Test {
    FakeSysIo io;
    FakeRoots fs;
    void SetUp() override {
        fs.AddParport("parport0", 0x378);
        fs.AddTtyS("ttyS0", 0x3F8);
        io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport);
        io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty);
    }
    ProbeReport Probe(int portNum) {
        return ProbeCable(CableChoice{CableChoice::Kind::Port, portNum, {}}, io, fs.roots,
                          kTestLimit);
    }
};

TEST_F(ProbePortFixture, LinkCableWithNothingAttachedFollowsThePc) {
    // A link cable joins each output to its input: the status register shows the data lines.
    io.statusOf = [](std::uint8_t d) { return static_cast<std::uint8_t>(0x07 | LinesToInput(d)); };
    const ProbeReport r = Probe(0);
    EXPECT_EQ(r.verdict, ProbeVerdict::NoCalculator) << r.text;
    EXPECT_TRUE(Contains(r.text, "/dev/parport0: the cable works"));
    EXPECT_EQ(io.data, 3) << "both lines released at the end";
    EXPECT_TRUE(io.openFds.empty());
}

TEST_F(ProbePortFixture, PortWithoutALinkCable) {
    // Parallel: the status inputs float high whatever is driven.
    io.statusOf = [](std::uint8_t) { return std::uint8_t{0x38}; };
    ProbeReport r = Probe(0);
    EXPECT_EQ(r.verdict, ProbeVerdict::LinesDoNotFollow) << r.text;
    EXPECT_TRUE(Contains(r.text, "/dev/parport0: line 0 does not follow"));
    EXPECT_EQ(io.data, 3);
    // Serial: the unconnected inputs read as low.
    io.modemIn = 0;
    r = Probe(4);
    EXPECT_EQ(r.verdict, ProbeVerdict::LineHeldLow) << r.text;
    EXPECT_TRUE(Contains(r.text, "/dev/ttyS0: both lines read low"));
}

TEST_F(ProbePortFixture, OpenFailuresBecomeVerdicts) {
    const struct {
        const char* what;
        std::function<void(FakeSysIo&, FakeRoots&)> setUp;
        int portNum;
        ProbeVerdict verdict;
        const char* says;
    } cases[] = {
        {"permission",
         [](FakeSysIo& io, FakeRoots&) { io.devices["/dev/parport0"].openErrno = EACCES; }, 0,
         ProbeVerdict::NoPermission, "sudo usermod -aG lp $USER"},
        {"no port there", [](FakeSysIo&, FakeRoots&) {}, 1, ProbeVerdict::DeviceMissing,
         "No parallel port at 0x278"},
        {"busy", [](FakeSysIo& io, FakeRoots&) { io.FailIoctl(PPCLAIM, {EBUSY}); }, 0,
         ProbeVerdict::DeviceBusy, "/dev/parport0 is busy"},
        {"outside the table", [](FakeSysIo&, FakeRoots&) {}, 9, ProbeVerdict::CannotOpen,
         "Port 9 is not in the port table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp(io, fs);
        const ProbeReport r = Probe(c.portNum);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_TRUE(Contains(r.text, c.says));
        io.devices["/dev/parport0"].openErrno = 0;
    }
}

TEST_F(ProbePortFixture, DeviceFailingDuringTheProbe) {
    io.statusOf = [](std::uint8_t d) { return LinesToInput(d); };
    io.FailIoctl(PPRSTATUS, {0, 0, ENODEV});
    const ProbeReport r = Probe(0);
    EXPECT_EQ(r.verdict, ProbeVerdict::CableFailed);
    EXPECT_EQ(r.text, "/dev/parport0: reading the status register failed: No such device");
}

} // namespace
} // namespace quenbix
