// SPDX-License-Identifier: GPL-3.0-or-later
// The gray cable over the real termios path, on a pseudo-terminal pair, and its detection by
// the modem lines over the fake system calls.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cables/fake_sys_io.h"
#include "cables/gray_cable.h"
#include "cables/probe.h"
#include "cables/sys_io.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "support/pty_calculator.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/receive.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Contains;

// A pseudo-terminal pair whose far end the test reads and writes itself.
struct RawPty {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    std::string path;
    RawPty() {
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
    }
    ~RawPty() {
        if (master >= 0) close(master);
    }
    Bytes ReadExactly(std::size_t n) {
        Bytes got;
        std::uint8_t b[64];
        while (got.size() < n) {
            const ssize_t r = read(master, b, std::min(sizeof b, n - got.size()));
            if (r <= 0) break;
            got.insert(got.end(), b, b + r);
        }
        return got;
    }
};

std::unique_ptr<ByteCable> OpenGray(const std::string& path) {
    CableOpenResult r = GrayCable::Open(SystemIo(), path);
    EXPECT_TRUE(r.bytes) << r.error;
    return std::move(r.bytes);
}

// Every byte value crosses unchanged both ways: no line-end mapping, no echo, no signal or
// flow-control characters taken out, no parity. Then the settings stay as the cable needs.
TEST(GrayCable, MovesEveryByteValueUnchangedAt9600Baud8N1Raw) {
    RawPty pty;
    ASSERT_FALSE(pty.path.empty());
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    {
        auto cable = OpenGray(pty.path);
        ASSERT_TRUE(cable);
        EXPECT_EQ(cable->Name(), "gray:" + pty.path);
        ASSERT_EQ(cable->Write(all.data(), all.size(), std::chrono::milliseconds(1000)), 256);
        EXPECT_EQ(pty.ReadExactly(all.size()), all);

        ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
        Bytes back;
        std::uint8_t buf[300];
        while (back.size() < all.size()) {
            const int n = cable->Read(buf, sizeof buf, std::chrono::milliseconds(1000));
            ASSERT_GT(n, 0);
            back.insert(back.end(), buf, buf + n);
        }
        EXPECT_EQ(back, all);
        // Nothing more: the read waits its time and returns none.
        EXPECT_EQ(cable->Read(buf, 1, std::chrono::milliseconds(10)), 0);
    }
    // The pair keeps the settings the cable left.
    const int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios t {};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(GrayCable, AnUnpluggedDeviceFailsTheTransferWithAClearMessage) {
    RawPty pty;
    ASSERT_FALSE(pty.path.empty());
    auto cable = OpenGray(pty.path);
    ASSERT_TRUE(cable);
    close(pty.master);
    pty.master = -1;

    LinkState s;
    test::ScriptedHost host;
    s.Bytes = cable.get();
    s.Transferring = 1;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps > 2000) StopTransfer(s); // a read that never sees the end
    };
    GetBlock(s, host, s.HeaderBuf, 4, false);
    EXPECT_EQ(s.Transferring, 0);
    EXPECT_TRUE(Contains(host.LastStatus(), pty.path + ": the serial device is gone"));
    EXPECT_TRUE(cable->Failed());
}

TEST(GrayCable, ADeviceThatIsNoSerialPortIsRefused) {
    test::TempDir dir;
    test::WriteFileBytes("plain", {1, 2});
    struct Case {
        std::string path;
        CableError kind;
        const char* says;
    } cases[] = {
        {"/dev/null", CableError::Refused, "/dev/null is not a serial device"},
        {(dir.path() / "plain").string(), CableError::Refused, "is not a serial device"},
        {(dir.path() / "none").string(), CableError::Missing, "no such device"},
        {"", CableError::Refused, "No serial device named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CableOpenResult r = GrayCable::Open(SystemIo(), c.path);
        EXPECT_FALSE(r.bytes);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_TRUE(Contains(r.error, c.says));
    }
}

// DTR and RTS power the cable; a gray cable answers with DSR on and CTS off.
TEST(GrayCable, IsToldApartByItsModemLines) {
    struct Case {
        int modemIn;
        GrayLines lines;
        const char* says;
        ProbeVerdict verdict;
    } cases[] = {
        {TIOCM_DSR, GrayLines::Gray, "a gray cable answers", ProbeVerdict::CableFound},
        {0, GrayLines::Nothing, "no gray cable answers", ProbeVerdict::NotThisCable},
        {TIOCM_DSR | TIOCM_CTS, GrayLines::BothOn, "looks like a black cable",
         ProbeVerdict::NotThisCable},
        {TIOCM_CTS, GrayLines::CtsOnly, "not a gray cable", ProbeVerdict::NotThisCable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        test::FakeSysIo io;
        io.AddDevice("/dev/ttyUSB0", test::FakeSysIo::Node::SerialTty);
        io.modemIn = c.modemIn;
        io.modemOut = 0;
        CableOpenResult r = GrayCable::Open(io, "/dev/ttyUSB0");
        ASSERT_TRUE(r.bytes) << r.error;
        auto& gray = static_cast<GrayCable&>(*r.bytes);
        EXPECT_EQ(gray.Lines(), c.lines);
        EXPECT_EQ(io.modemOut, TIOCM_DTR | TIOCM_RTS);
        const ProbeReport report = ProbeByteCable(gray);
        EXPECT_EQ(report.verdict, c.verdict);
        EXPECT_EQ(report.text.rfind("/dev/ttyUSB0: ", 0), 0u) << report.text;
        EXPECT_TRUE(Contains(report.text, c.says));
    }
    // A pseudo-terminal has no modem lines: it cannot be told, and still carries the bytes.
    RawPty pty;
    auto cable = OpenGray(pty.path);
    ASSERT_TRUE(cable);
    EXPECT_EQ(static_cast<GrayCable&>(*cable).Lines(), GrayLines::Unknown);
}

// A file sent and received over the gray cable reaches the calculator and comes back as the
// same bytes, with the calculator on the far side of the pseudo-terminal.
TEST(GrayCable, SendsAndReceivesAFileEndToEnd) {
    test::TempDir dir;
    vcalc::VirtualCalculator calc(vcalc::Model::Ti85);
    test::PtyCalculator far(calc);
    ASSERT_TRUE(far.Error().empty()) << far.Error();
    auto cable = OpenGray(far.DevicePath());
    ASSERT_TRUE(cable);

    const Bytes data = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF};
    const Bytes header = vcalc::BuildVarHeader(vcalc::Model::Ti85, 8, 0x12, "GRAY");
    calc.Memory().push_back(vcalc::DecodeVariable(vcalc::Model::Ti85, header, {data}));

    LinkState s;
    test::ScriptedHost host;
    Meter meter{&host, 100};
    s.Bytes = cable.get();
    s.MeterCtl = &meter;
    std::atomic<bool> stop{false};
    std::thread server([&] { far.Serve(stop); });
    const auto start = std::chrono::steady_clock::now();
    host.onPump = [&] {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) StopTransfer(s);
    };

    calc.SendVariables();
    s.Transferring = 1;
    HandleReceive(s, host);
    ASSERT_EQ(host.savedFiles.size(), 1u);
    const Bytes file = test::ReadFileBytes(host.savedFiles[0]);

    std::snprintf(s.FileName, sizeof s.FileName, "%s", host.savedFiles[0].c_str());
    s.Transferring = 1;
    SendFile(s, host);
    EndOfBatch(s, host, EndRule::SingleFile);
    const bool sent = s.Transferring != 0;
    s.Transferring = 0;
    stop = true;
    server.join();

    EXPECT_TRUE(sent) << host.LastStatus();
    ASSERT_EQ(calc.Memory().size(), 1u);
    EXPECT_EQ(calc.Memory()[0].parts, std::vector<Bytes>{data});
    EXPECT_EQ(calc.Memory()[0].header, header);
    EXPECT_TRUE(calc.ProtocolErrors().empty());
    EXPECT_FALSE(file.empty());
}

} // namespace
} // namespace quenbix
