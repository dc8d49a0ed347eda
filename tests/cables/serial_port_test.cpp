// SPDX-License-Identifier: GPL-3.0-or-later
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "cables/cable_open.h"
#include "cables/fake_sys_io.h"
#include "cables/serial_port.h"
#include "link/link_state.h"
#include "link/running_link.h"
#include "link/wire.h"

namespace quenbix {
namespace {

using test::Contains;
using test::FakeRoots;
using test::FakeSysIo;
using Strings = std::vector<std::string>;

struct SerialFixture : ::testing::Test {
    FakeSysIo io;
    FakeRoots fs;
    void SetUp() override {
        fs.AddTtyS("ttyS0", 0x3F8);
        fs.AddTtyS("ttyS1", 0x2F8);
        io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty);
        io.AddDevice("/dev/ttyS1", FakeSysIo::Node::SerialTty);
    }
    std::unique_ptr<PortBackend> Open(int portNum) {
        CableOpenResult r = OpenPortCable(portNum, io, fs.roots);
        EXPECT_TRUE(r.port) << r.error;
        io.Take();
        return std::move(r.port);
    }
};

TEST_F(SerialFixture, OpensTheTtySWithTheTablesBaseAddressAndSwitchesOnLowLatency) {
    CableOpenResult r = OpenPortCable(5, io, fs.roots); // 0x2F8
    ASSERT_TRUE(r.port) << r.error;
    EXPECT_EQ(r.port->Name(), "/dev/ttyS1");
    EXPECT_EQ(io.Take(),
              (Strings{"open /dev/ttyS1", "ioctl TIOCEXCL", "tcgetattr", "tcsetattr -hupcl",
                       "ioctl TIOCMGET", "ioctl TIOCGSERIAL", "ioctl TIOCSSERIAL low_latency"}));
    EXPECT_TRUE(static_cast<SerialPort&>(*r.port).LowLatency());
    r.port.reset();
    EXPECT_EQ(io.Take(), Strings{"close"});
    EXPECT_TRUE(io.openFds.empty());
}

// Linux drops DTR and RTS when a port that hangs up on close is closed: both link lines low,
// and a calculator left waiting in a transfer. The port is opened without the hang-up, and
// closing it leaves the lines as they were, released.
TEST_F(SerialFixture, ClosingThePortLeavesTheLinesReleased) {
    auto port = Open(4);
    EXPECT_FALSE(io.tty.c_cflag & HUPCL);
    EXPECT_TRUE(io.tty.c_cflag & CREAD); // nothing else of the settings changed
    port->Out(0x3FC, 2);
    port->Out(0x3FC, 3);
    port.reset();
    EXPECT_EQ(io.modemOut, TIOCM_DTR | TIOCM_RTS);

    // Already off: nothing is written.
    FakeSysIo again;
    again.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty);
    again.tty.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ASSERT_TRUE(OpenPortCable(4, again, fs.roots).port);
    for (const std::string& call : again.Take())
        EXPECT_NE(call.rfind("tcsetattr", 0), 0u) << call;
}

TEST_F(SerialFixture, APortWhoseHangUpCannotBeTurnedOffIsNotUsed) {
    for (unsigned long request : {TCGETS, TCSETS}) {
        FakeSysIo failing;
        failing.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty);
        failing.FailIoctl(request, {EIO});
        CableOpenResult r = OpenPortCable(4, failing, fs.roots);
        EXPECT_FALSE(r.port);
        EXPECT_TRUE(Contains(r.error, "/dev/ttyS0: "));
        EXPECT_TRUE(Contains(r.error, "Input/output error"));
        EXPECT_TRUE(failing.openFds.empty());
    }
}

TEST_F(SerialFixture, ModemControlChangesOnlyTheLinesThatChangeOneAtATime) {
    auto port = Open(4); // modem control at 0x3FC; the driver raised DTR and RTS on open
    struct Step {
        std::uint8_t value;
        Strings calls;
    };
    const std::vector<Step> steps = {
        {3, {}},
        {2, {"ioctl TIOCMBIC DTR"}},
        {2, {}},
        {3, {"ioctl TIOCMBIS DTR"}},
        {1, {"ioctl TIOCMBIC RTS"}},
        // From one pulled line to the other: the release goes first, never both low.
        {2, {"ioctl TIOCMBIS RTS", "ioctl TIOCMBIC DTR"}},
        {0x7F, {"ioctl TIOCMBIS DTR"}}, // only bits 0 and 1 count
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        port->Out(0x3FC, step.value);
        EXPECT_EQ(io.Take(), step.calls);
    }
    EXPECT_EQ(io.modemOut, TIOCM_DTR | TIOCM_RTS);
    // Other registers are not the modem control register.
    port->Out(0x3F8, 0);
    port->Out(0x3FE, 0);
    EXPECT_TRUE(io.Take().empty());
}

TEST_F(SerialFixture, ModemStatusShowsDsrAtBit5AndCtsAtBit4) {
    auto port = Open(4);
    const struct {
        int lines;
        std::uint8_t in;
    } cases[] = {{0, 0x00},
                 {TIOCM_DSR, 0x20},
                 {TIOCM_CTS, 0x10},
                 {TIOCM_DSR | TIOCM_CTS, 0x30},
                 {TIOCM_CD | TIOCM_RI | TIOCM_CTS, 0x10}};
    for (const auto& c : cases) {
        io.modemIn = c.lines;
        EXPECT_EQ(port->In(0x3FE), c.in) << c.lines;
    }
    EXPECT_EQ(io.Take().size(), std::size(cases));
    EXPECT_EQ(port->In(0x3F8), 0xFF);
    EXPECT_TRUE(io.Take().empty());
}

TEST_F(SerialFixture, LowLatencyIsSkippedWhereTheDriverLacksIt) {
    const struct {
        const char* what;
        std::function<void(FakeSysIo&)> setUp;
        Strings tail;
        bool lowLatency;
        const char* note;
    } cases[] = {
        {"no serial info",
         [](FakeSysIo& io) { io.hasSerialInfo = false; },
         {"ioctl TIOCGSERIAL"},
         false,
         "/dev/ttyS0: reading the serial settings failed: Inappropriate ioctl for device"},
        {"already on",
         [](FakeSysIo& io) { io.serialFlags = ASYNC_LOW_LATENCY; },
         {"ioctl TIOCGSERIAL"},
         true,
         ""},
        {"setting refused",
         [](FakeSysIo& io) { io.FailIoctl(TIOCSSERIAL, {EPERM}); },
         {"ioctl TIOCGSERIAL", "ioctl TIOCSSERIAL low_latency"},
         false,
         "/dev/ttyS0: switching on low latency failed: Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysIo io;
        io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty);
        c.setUp(io);
        CableOpenResult r = OpenPortCable(4, io, fs.roots);
        ASSERT_TRUE(r.port) << r.error;
        EXPECT_EQ(static_cast<SerialPort&>(*r.port).LowLatency(), c.lowLatency);
        EXPECT_EQ(static_cast<SerialPort&>(*r.port).LowLatencyNote(), c.note);
        const Strings calls = io.Take();
        EXPECT_EQ(Strings(calls.begin() + 5, calls.end()), c.tail);
    }
}

TEST_F(SerialFixture, DeviceThatFailsDuringATransferIsReportedOnce) {
    auto port = Open(4);
    io.FailIoctl(TIOCMBIC, {EIO});
    port->Out(0x3FC, 2);
    EXPECT_TRUE(port->Failed());
    EXPECT_EQ(port->FailureText(), "/dev/ttyS0: clearing a modem line failed: Input/output error");
    io.Take();
    port->Out(0x3FC, 3);
    port->In(0x3FE);
    EXPECT_TRUE(io.Take().empty());
}

// A quiet line is waited on in the driver (TIOCMIWAIT on CTS and DSR) where it has the wait; a
// driver without it is asked once and then left to the caller's back-off; a failing device
// fails the cable.
TEST_F(SerialFixture, AQuietLineIsWaitedOnInTheDriverWhereItHasTheWait) {
    struct Case {
        const char* what;
        std::function<void(FakeSysIo&)> setUp;
        bool waits;
        bool askedAgain;
        std::string failure;
    };
    const Case cases[] = {
        {"the driver waits", [](FakeSysIo&) {}, true, true, ""},
        {"no such ioctl", [](FakeSysIo& io) { io.modemWaits = false; }, false, false, ""},
        {"refused", [](FakeSysIo& io) { io.FailIoctl(TIOCMIWAIT, {EINVAL}); }, false, false, ""},
        {"device gone", [](FakeSysIo& io) { io.FailIoctl(TIOCMIWAIT, {EIO}); }, true, false,
         "/dev/ttyS0: waiting for a modem line change failed: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io.modemWaits = true;
        io.ioctlErrors.clear();
        auto port = Open(4);
        c.setUp(io);
        EXPECT_EQ(port->WaitForChange(std::chrono::milliseconds(1), -1), c.waits);
        EXPECT_EQ(io.Take(), (Strings{"ioctl TIOCMIWAIT CTS|DSR"}));
        EXPECT_EQ(port->FailureText(), c.failure);
        port->WaitForChange(std::chrono::milliseconds(1), -1);
        EXPECT_EQ(io.Take().size(), c.askedAgain ? 1u : 0u);
    }
}

// GetByte on a silent serial line: after a short spin the wait sleeps in the driver, not in
// the back-off, and the calculator's first pull, made while it waits there, is read.
TEST_F(SerialFixture, ASilentLineIsWaitedOnInTheDriverUntilTheCalculatorPulls) {
    auto port = Open(4);
    test::RunningLink link(*port);
    link.s.PortNum = 4;
    SelectPort(link.s);
    io.modemIn = TIOCM_CTS | TIOCM_DSR; // both lines released
    io.Take();
    int waits = 0;
    io.onModemWait = [&] {
        // Some waits later the calculator pulls line 0 (DSR low) and stays so.
        if (++waits == 5) io.modemIn = TIOCM_CTS;
    };
    // Stopped at the first pump after the pull (or after two seconds, should it be missed).
    int pumps = 0;
    int allPumps = 0;
    link.host.onPump = [&] {
        if ((waits >= 5 && ++pumps > 1) || ++allPumps > 500) StopTransfer(link.s);
    };
    GetByte(link.s, link.host);
    EXPECT_GE(waits, 5);
    // It answered the pull (RTS low, for a 1 bit) before the stop.
    bool answered = false;
    const Strings calls = io.Take();
    for (const std::string& call : calls)
        answered = answered || call == "ioctl TIOCMBIC RTS";
    EXPECT_TRUE(answered) << ::testing::PrintToString(
        Strings(calls.end() - std::min<std::size_t>(calls.size(), 12), calls.end()));
}

TEST(SerialOpen, EachFailureGivesOneMessageWithTheFix) {
    const std::vector<test::OpenFailure> cases = {
        {"no port at the address",
         [](FakeSysIo&, FakeRoots& fs) { fs.AddTtyS("ttyS1", 0x2F8); },
         CableError::Missing,
         {"No serial port at 0x3F8", "Found: ttyS1 at 0x2F8", "/dev/ttyUSB0"}},
        {"listed without hardware",
         [](FakeSysIo&, FakeRoots& fs) { fs.AddTtyS("ttyS0", 0x3F8, 0); },
         CableError::Missing,
         {"ttyS0 has that address, but no serial port hardware"}},
        {"permission refused",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddTtyS("ttyS0", 0x3F8);
             io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty, 0, EACCES);
         },
         CableError::Permission,
         {"/dev/ttyS0: permission denied", "dialout group", "sudo usermod -aG dialout $USER"}},
        {"held by another program",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddTtyS("ttyS0", 0x3F8);
             io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty, 0, EBUSY);
         },
         CableError::Busy,
         {"/dev/ttyS0 is busy"}},
        {"no UART answers",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddTtyS("ttyS0", 0x3F8);
             io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty, 0, EIO);
         },
         CableError::Missing,
         {"/dev/ttyS0: no serial port behind this device"}},
        {"modem lines unreadable",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddTtyS("ttyS0", 0x3F8);
             io.AddDevice("/dev/ttyS0", FakeSysIo::Node::SerialTty);
             io.FailIoctl(TIOCMGET, {EIO});
         },
         CableError::Failed,
         {"/dev/ttyS0: reading the modem lines failed: Input/output error"}},
    };
    ExpectOpenFailures(cases, [](FakeSysIo& io, FakeRoots& fs, const test::OpenFailure&) {
        return OpenPortCable(4, io, fs.roots);
    });
}

} // namespace
} // namespace quenbix
