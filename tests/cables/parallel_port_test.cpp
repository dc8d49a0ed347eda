// SPDX-License-Identifier: GPL-3.0-or-later
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "cables/cable_open.h"
#include "cables/fake_sys_io.h"
#include "cables/parallel_port.h"

namespace quenbix {
namespace {

using test::Contains;
using test::FakeRoots;
using test::FakeSysIo;
using Strings = std::vector<std::string>;

struct ParallelFixture : ::testing::Test {
    FakeSysIo io;
    FakeRoots fs;
    void SetUp() override {
        fs.AddParport("parport0", 0x278);
        fs.AddParport("parport1", 0x378);
        io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport, 0);
        io.AddDevice("/dev/parport1", FakeSysIo::Node::Parport, 1);
    }
};

TEST_F(ParallelFixture, OpensTheParportWithTheTablesBaseAddress) {
    CableOpenResult r = OpenPortCable(0, io, fs.roots); // 0x378
    ASSERT_TRUE(r.port) << r.error;
    EXPECT_EQ(r.port->Name(), "/dev/parport1");
    EXPECT_EQ(io.Take(), (Strings{"open /dev/parport1", "ioctl PPCLAIM"}));

    r = OpenPortCable(1, io, fs.roots); // 0x278
    ASSERT_TRUE(r.port) << r.error;
    EXPECT_EQ(r.port->Name(), "/dev/parport0");
}

TEST_F(ParallelFixture, DataRegisterWritesAndStatusRegisterReads) {
    io.statusOf = [](std::uint8_t d) { return static_cast<std::uint8_t>(0x87 | (d << 3)); };
    CableOpenResult r = OpenPortCable(0, io, fs.roots);
    ASSERT_TRUE(r.port) << r.error;
    PortBackend& port = *r.port;
    io.Take();

    port.Out(0x378, 2);
    EXPECT_EQ(io.Take(), Strings{"ioctl PPWDATA 0x02"});
    // The status register is passed on as read: bit 5 line 0, bit 4 line 1.
    EXPECT_EQ(port.In(0x379), 0x87 | 0x10);
    EXPECT_EQ(io.Take(), Strings{"ioctl PPRSTATUS"});
    port.Out(0x378, 3);
    EXPECT_EQ(port.In(0x379), 0x87 | 0x18);
    io.Take();

    // Other registers of the port, and other ports, are not this cable's.
    port.Out(0x37A, 1);
    port.Out(0x278, 1);
    EXPECT_EQ(port.In(0x378), 0xFF);
    EXPECT_EQ(port.In(0x3FE), 0xFF);
    EXPECT_TRUE(io.Take().empty());

    r.port.reset();
    EXPECT_EQ(io.Take(), (Strings{"ioctl PPRELEASE", "close"}));
    EXPECT_TRUE(io.openFds.empty());
}

TEST_F(ParallelFixture, DeviceThatFailsDuringATransferIsReportedOnce) {
    CableOpenResult r = OpenPortCable(0, io, fs.roots);
    ASSERT_TRUE(r.port);
    io.FailIoctl(PPRSTATUS, {EIO});
    r.port->In(0x379);
    EXPECT_TRUE(r.port->Failed());
    EXPECT_EQ(r.port->FailureText(),
              "/dev/parport1: reading the status register failed: Input/output error");
    io.Take();
    r.port->In(0x379);
    r.port->Out(0x378, 1);
    EXPECT_TRUE(io.Take().empty()) << "a failed device is left alone";
}

TEST(ParallelOpen, EachFailureGivesOneMessageWithTheFix) {
    const std::vector<test::OpenFailure> cases = {
        {"no driver loaded",
         [](FakeSysIo&, FakeRoots&) {},
         CableError::Missing,
         {"No parallel port found", "sudo modprobe -a parport_pc ppdev"}},
        {"no port at the address",
         [](FakeSysIo&, FakeRoots& fs) { fs.AddParport("parport0", 0x278); },
         CableError::Missing,
         {"No parallel port at 0x378", "found: parport0 at 0x278"}},
        {"ppdev not loaded",
         [](FakeSysIo&, FakeRoots& fs) { fs.AddParport("parport0", 0x378); },
         CableError::Missing,
         {"/dev/parport0: no such device", "parport_pc ppdev"}},
        {"permission refused",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddParport("parport0", 0x378);
             io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport, 0, EACCES);
         },
         CableError::Permission,
         {"/dev/parport0: permission denied", "lp group", "sudo usermod -aG lp $USER",
          "log out and in again"}},
        {"claimed by a driver now",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddParport("parport0", 0x378, "lp0");
             io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport, 0);
         },
         CableError::Busy,
         {"/dev/parport0 is busy", "lp0"}},
        {"claim refused",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddParport("parport0", 0x378);
             io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport, 0);
             io.FailIoctl(PPCLAIM, {EBUSY});
         },
         CableError::Busy,
         {"/dev/parport0 is busy"}},
        {"wait for the claim broken off",
         [](FakeSysIo& io, FakeRoots& fs) {
             fs.AddParport("parport0", 0x378);
             io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport, 0);
             io.FailIoctl(PPCLAIM, {EINTR});
         },
         CableError::Busy,
         {"/dev/parport0 is busy", "sudo rmmod lp"}},
    };
    ExpectOpenFailures(cases, [](FakeSysIo& io, FakeRoots& fs, const test::OpenFailure&) {
        return OpenPortCable(0, io, fs.roots);
    });
}

TEST(ParallelOpen, BusyPortIsNotClaimedSinceAClaimWouldWait) {
    FakeSysIo io;
    FakeRoots fs;
    fs.AddParport("parport0", 0x378, "ppdev0");
    io.AddDevice("/dev/parport0", FakeSysIo::Node::Parport, 0);
    EXPECT_EQ(OpenPortCable(0, io, fs.roots).kind, CableError::Busy);
    for (const auto& call : io.calls)
        EXPECT_EQ(call.find("PPCLAIM"), std::string::npos);
}

TEST(PortCable, PortNumberOutsideTheTableIsRefused) {
    FakeSysIo io;
    FakeRoots fs;
    for (int portNum : {-1, 8, 300}) {
        CableOpenResult r = OpenPortCable(portNum, io, fs.roots);
        EXPECT_FALSE(r.port);
        EXPECT_EQ(r.kind, CableError::Refused);
        EXPECT_TRUE(
            Contains(r.error, "Port " + std::to_string(portNum) + " is not in the port table"));
    }
    EXPECT_TRUE(io.calls.empty());
}

} // namespace
} // namespace quenbix
