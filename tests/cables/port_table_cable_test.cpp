// SPDX-License-Identifier: GPL-3.0-or-later
// The ports of the table as one cable: a port chosen while a transfer runs is driven from the
// next access on, opened when first addressed; one that cannot be opened fails the cable
// with its message until the choice moves back.
#include <gtest/gtest.h>

#include "cables/fake_sys_io.h"
#include "cables/port_table_cable.h"
#include "link/link_state.h"
#include "link/wire.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using Strings = std::vector<std::string>;
using test::Contains;

TEST(PortTableCable, FollowsThePortRegistersItIsGiven) {
    test::FakeRoots fs;
    test::FakeSysIo io;
    fs.AddParport("parport0", 0x378);
    fs.AddTtyS("ttyS0", 0x3F8);
    io.AddDevice("/dev/parport0", test::FakeSysIo::Node::Parport);
    io.AddDevice("/dev/ttyS0", test::FakeSysIo::Node::SerialTty);
    CableOpenResult r = PortTableCable::Open(0, io, fs.roots);
    ASSERT_TRUE(r.port) << r.error;
    PortBackend& cable = *r.port;
    io.Take();

    LinkState s;
    s.Port = &cable;
    s.PortNum = 0;
    SelectPort(s);
    EXPECT_EQ(io.Take(), Strings{"ioctl PPWDATA 0x03"});
    EXPECT_EQ(cable.Name(), "/dev/parport0");

    // The menu moves to the serial port 0x3F8: it opens and is driven from the next access.
    s.PortNum = 4;
    SelectPort(s);
    const Strings opened = io.Take();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), "open /dev/ttyS0");
    EXPECT_EQ(cable.Name(), "/dev/ttyS0");
    PortOut(s, s.OutPort, 2);
    EXPECT_EQ(io.Take(), Strings{"ioctl TIOCMBIC DTR"});
    PortIn(s, s.InPort);
    EXPECT_EQ(io.Take(), Strings{"ioctl TIOCMGET"});
    // A quiet line is waited on in the serial driver, as on the port alone.
    EXPECT_TRUE(cable.WaitForChange(std::chrono::microseconds(100), -1));
    const Strings waited = io.Take();
    ASSERT_FALSE(waited.empty());
    EXPECT_EQ(waited.back().rfind("ioctl TIOCMIWAIT", 0), 0u) << waited.back();

    // And back: the parallel port, open already.
    s.PortNum = 0;
    SelectPort(s);
    EXPECT_EQ(io.Take(), Strings{"ioctl PPWDATA 0x03"});

    // A port that cannot be opened ends a transfer with its message; moving back mends it.
    s.PortNum = 5;
    SelectPort(s);
    EXPECT_TRUE(cable.Failed());
    EXPECT_TRUE(Contains(cable.FailureText(), "No serial port at 0x2F8"));
    test::ScriptedHost host;
    s.Transferring = 1;
    SendByte(s, host, 0x00);
    EXPECT_EQ(s.Transferring, 0);
    EXPECT_TRUE(Contains(host.LastStatus(), "No serial port at 0x2F8"));
    s.PortNum = 0;
    SelectPort(s);
    EXPECT_FALSE(cable.Failed());

    r.port.reset();
    EXPECT_TRUE(io.openFds.empty());
}

} // namespace
} // namespace quenbix
