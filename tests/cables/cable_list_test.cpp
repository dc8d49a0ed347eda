// SPDX-License-Identifier: GPL-3.0-or-later
// The listing of what this machine has: each port and adapter with the options that choose it
// and whether it opens, and the TI USB devices that are not driven.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "cables/cable_list.h"
#include "cables/fake_sys_io.h"
#include "cables/fake_usb.h"

namespace quenbix {
namespace {

using test::Contains;

TEST(CableList, ListsPortsAdaptersAndSilverLinksWithWhetherEachOpens) {
    test::FakeRoots fs;
    test::FakeSysIo io;
    test::FakeUsb usb;
    fs.AddParport("parport0", 0x378);
    fs.AddParport("parport1", 0xD000); // a card's port, outside the table
    fs.AddParport("parport2", 0x278, "lp");
    io.AddDevice("/dev/parport0", test::FakeSysIo::Node::Parport);
    io.AddDevice("/dev/parport1", test::FakeSysIo::Node::Parport, 1, EACCES);
    fs.AddTtyS("ttyS0", 0x3F8);
    fs.AddTtyS("ttyS1", 0x2F8, 0); // listed by the driver, no UART there
    io.AddDevice("/dev/ttyS0", test::FakeSysIo::Node::SerialTty);
    // A USB serial adapter: its ids sit on the USB device above the tty's interface.
    fs.Write("sys/devices/usb1/1-3/idVendor", "0403\n");
    fs.Write("sys/devices/usb1/1-3/idProduct", "6001\n");
    fs.Write("sys/devices/usb1/1-3/product", "FT232R USB UART\n");
    fs.Write("sys/devices/usb1/1-3/1-3:1.0/ttyUSB0/dev", "188:0\n");
    fs.Write("sys/class/tty/ttyUSB0/dev", "188:0\n");
    std::filesystem::create_directory_symlink(fs.dir / "sys/devices/usb1/1-3/1-3:1.0",
                                              fs.dir / "sys/class/tty/ttyUSB0/device");
    io.AddDevice("/dev/ttyUSB0", test::FakeSysIo::Node::SerialTty, 0, EACCES);
    usb.devices = {{1, "4", 0x0451, 0xE001},
                   {1, "5", 0x0451, 0xE004},
                   {1, "6", 0x0451, 0xE00E},
                   {2, "1", 0x046D, 0xC52B}};

    const CableListing listing = ListCables(io, usb, fs.roots);
    struct Want {
        FoundCable::Kind kind;
        std::string device;
        std::string detail;
        std::string choice;
        bool opens;
        std::string why;
    };
    using K = FoundCable::Kind;
    const std::vector<Want> want = {
        {K::Parallel, "/dev/parport0", "at 0x378", "--port 0", true, ""},
        {K::Parallel, "/dev/parport1", "at 0xD000", "--device /dev/parport1", false,
         "permission denied. Join the lp group"},
        {K::Parallel, "/dev/parport2", "at 0x278", "--port 1", false, "busy: lp has claimed it"},
        {K::Serial, "/dev/ttyS0", "at 0x3F8", "--port 4 (black cable) or --cable gray:/dev/ttyS0",
         true, ""},
        {K::Serial, "/dev/ttyUSB0", "USB 0403:6001 FT232R USB UART",
         "--device /dev/ttyUSB0 (black cable) or --cable gray:/dev/ttyUSB0", false,
         "dialout group"},
        {K::SilverLink, "1-4", "0451:E001", "--cable silverlink:1-4", true, ""},
        {K::UsbCalculator, "1-5", "0451:E004 TI-89 Titanium", "--cable usb:1-5", true, ""},
        {K::TiUsb, "1-6", "0451:E00E", "", false, "not a calculator"},
    };
    ASSERT_EQ(listing.cables.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const FoundCable& got = listing.cables[i];
        SCOPED_TRACE(want[i].device);
        EXPECT_EQ(got.kind, want[i].kind);
        EXPECT_EQ(got.device, want[i].device);
        EXPECT_TRUE(Contains(got.detail, want[i].detail));
        EXPECT_TRUE(Contains(got.choice, want[i].choice));
        EXPECT_EQ(got.opens, want[i].opens);
        EXPECT_TRUE(Contains(got.why, want[i].why));
    }
    EXPECT_TRUE(listing.notes.empty());
    EXPECT_TRUE(io.openFds.empty());
    EXPECT_EQ(usb.openHandles, 0);
}

TEST(CableList, SaysWhenTheUsbDevicesCannotBeListed) {
    test::FakeRoots fs;
    test::FakeSysIo io;
    test::FakeUsb usb;
    usb.listResult = UsbResult::Access;
    const CableListing listing = ListCables(io, usb, fs.roots);
    EXPECT_TRUE(listing.cables.empty());
    ASSERT_EQ(listing.notes.size(), 1u);
    EXPECT_TRUE(Contains(listing.notes[0], "USB devices cannot be listed (permission denied)"));
}

} // namespace
} // namespace quenbix
