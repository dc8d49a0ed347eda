// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>

#include "cables/cable_open.h"
#include "cables/fake_sys_io.h"

namespace quenbix {
namespace {

using test::Contains;
using test::FakeRoots;
using test::FakeSysIo;
using Strings = std::vector<std::string>;
using Node = FakeSysIo::Node;

TEST(DeviceCable, KindComesFromTheDeviceAndEveryAddressDrivesTheLines) {
    const struct {
        const char* path;
        Node node;
        Strings outCalls; // for writing 2 (line 0 pulled)
        const char* inCall;
    } cases[] = {
        {"/dev/ttyUSB0", Node::SerialTty, {"ioctl TIOCMBIC DTR"}, "ioctl TIOCMGET"},
        {"/dev/ttyACM0", Node::SerialTty, {"ioctl TIOCMBIC DTR"}, "ioctl TIOCMGET"},
        {"/dev/parport2", Node::Parport, {"ioctl PPWDATA 0x02"}, "ioctl PPRSTATUS"},
        {"/dev/link-cable", Node::Parport, {"ioctl PPWDATA 0x02"}, "ioctl PPRSTATUS"},
    };
    FakeRoots fs;
    fs.AddParport("parport2", 0x3BC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeSysIo io;
        io.AddDevice(c.path, c.node, 2);
        CableOpenResult r = OpenDeviceCable(c.path, io, fs.roots);
        ASSERT_TRUE(r.port) << r.error;
        EXPECT_EQ(r.port->Name(), c.path);
        io.Take();
        // The link state keeps the addresses of the user's PortNum, whatever the device.
        for (std::uint16_t out : {0x378, 0x3FC, 0x2E8}) {
            r.port->Out(out, 3);
            r.port->Out(out, 2);
            Strings calls = io.Take();
            if (c.node == Node::Parport) calls.erase(calls.begin()); // the write of 3
            EXPECT_EQ(calls, c.outCalls) << out;
            r.port->Out(out, 3);
            io.Take();
        }
        for (std::uint16_t in : {0x379, 0x3FE}) {
            r.port->In(in);
            EXPECT_EQ(io.Take(), Strings{c.inCall});
        }
    }
}

TEST(DeviceCable, DeviceThatIsNoUsablePortIsRefusedWithItsReason) {
    const std::vector<test::OpenFailure> cases = {
        {"missing adapter",
         [](FakeSysIo&, FakeRoots&) {},
         CableError::Missing,
         {"/dev/ttyUSB0: no such device", "Plug the adapter in",
          "sudo modprobe -a usbserial ftdi_sio pl2303 cdc_acm"},
         "/dev/ttyUSB0"},
        {"missing parport",
         [](FakeSysIo&, FakeRoots&) {},
         CableError::Missing,
         {"/dev/parport1: no such device", "sudo modprobe -a parport_pc ppdev"},
         "/dev/parport1"},
        {"serial permission",
         [](FakeSysIo& io, FakeRoots&) {
             io.AddDevice("/dev/ttyUSB0", Node::SerialTty, 0, EACCES);
         },
         CableError::Permission,
         {"/dev/ttyUSB0: permission denied", "dialout"},
         "/dev/ttyUSB0"},
        // The group named is the node's own, and only when joining it would help.
        {"serial permission, the node's group is not dialout",
         [](FakeSysIo& io, FakeRoots&) {
             io.AddDevice("/dev/ttyUSB0", Node::SerialTty, 0, EACCES);
             io.SetNodeOwner("/dev/ttyUSB0", 4242, 0660);
         },
         CableError::Permission,
         {"/dev/ttyUSB0: permission denied", "Join the 4242 group", "sudo usermod -aG 4242 $USER"},
         "/dev/ttyUSB0",
         {"dialout group"}},
        {"serial permission, a node only root may open",
         [](FakeSysIo& io, FakeRoots&) {
             io.AddDevice("/dev/ttyUSB0", Node::SerialTty, 0, EACCES);
             io.SetNodeOwner("/dev/ttyUSB0", 0, 0600);
         },
         CableError::Permission,
         {"/dev/ttyUSB0: permission denied", "mode 0600", "no group to join helps", "udev rule"},
         "/dev/ttyUSB0",
         {"usermod"}},
        {"serial permission, a group that may only read",
         [](FakeSysIo& io, FakeRoots&) {
             io.AddDevice("/dev/ttyUSB0", Node::SerialTty, 0, EACCES);
             io.SetNodeOwner("/dev/ttyUSB0", 20, 0640);
         },
         CableError::Permission,
         {"mode 0640", "no group to join helps"},
         "/dev/ttyUSB0",
         {"usermod"}},
        {"parallel permission, told by the device number",
         [](FakeSysIo& io, FakeRoots&) { io.AddDevice("/dev/lpcable", Node::Parport, 0, EACCES); },
         CableError::Permission,
         {"/dev/lpcable: permission denied", "sudo usermod -aG lp $USER"},
         "/dev/lpcable"},
        {"parport claimed now",
         [](FakeSysIo& io, FakeRoots& fs) {
             io.AddDevice("/dev/parport0", Node::Parport, 0);
             fs.AddParport("parport0", 0x378, "lp0");
         },
         CableError::Busy,
         {"/dev/parport0 is busy", "lp0"},
         "/dev/parport0"},
        {"terminal without modem lines",
         [](FakeSysIo& io, FakeRoots&) { io.AddDevice("/dev/pts/3", Node::Pty); },
         CableError::Refused,
         {"/dev/pts/3 has no modem control lines"},
         "/dev/pts/3"},
        {"not a device",
         [](FakeSysIo& io, FakeRoots&) { io.AddDevice("/home/u/calc.85g", Node::RegularFile); },
         CableError::Refused,
         {"/home/u/calc.85g is not a serial or parallel port device"},
         "/home/u/calc.85g"},
        {"no name", [](FakeSysIo&, FakeRoots&) {}, CableError::Refused, {"No device file"}, ""},
    };
    ExpectOpenFailures(cases, [](FakeSysIo& io, FakeRoots& fs, const test::OpenFailure& c) {
        return OpenDeviceCable(c.path, io, fs.roots);
    });
}

} // namespace
} // namespace quenbix
