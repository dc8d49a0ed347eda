// SPDX-License-Identifier: GPL-3.0-or-later
// The USB socket cable against a real SOCK_SEQPACKET listener: one message per bulk transfer
// both ways, a message larger than a transfer refused, the far end closing as an unplug.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "cables/cable_open.h"
#include "cables/fake_usb.h"
#include "cables/sys_io.h"
#include "cables/usb_socket_cable.h"
#include "support/temp_dir.h"

namespace quenbix {
namespace {

struct Listener {
    explicit Listener(const std::string& path, int type = SOCK_SEQPACKET) {
        fd = socket(AF_UNIX, type, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, 1), 0);
    }
    ~Listener() {
        if (peer >= 0) close(peer);
        close(fd);
    }
    void Accept() { peer = accept(fd, nullptr, nullptr); }
    int fd = -1;
    int peer = -1;
};

TEST(UsbSocketCable, OneMessageIsOneTransferAndClosingIsAnUnplug) {
    test::TempDir dir;
    const std::string path = (dir.path() / "calc").string();
    Listener far(path);
    std::string error;
    auto cable = UsbSocketCable::Connect(path, error);
    ASSERT_TRUE(cable) << error;
    far.Accept();
    const std::uint8_t frame[] = {0, 0, 0, 4, 1, 0, 0, 4, 0};
    ASSERT_EQ(cable->Send(frame, sizeof frame, std::chrono::milliseconds{100}), PipeResult::Ok);
    std::uint8_t got[64];
    EXPECT_EQ(recv(far.peer, got, sizeof got, 0), 9);

    // Two messages stay two transfers; one beyond the buffer is refused, never cut.
    send(far.peer, "abc", 3, 0);
    send(far.peer, "de", 2, 0);
    std::uint8_t in[8];
    std::size_t n = 0;
    EXPECT_EQ(cable->Receive(in, sizeof in, n, std::chrono::milliseconds{100}), PipeResult::Ok);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(cable->Receive(in, sizeof in, n, std::chrono::milliseconds{100}), PipeResult::Ok);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(cable->Receive(in, sizeof in, n, std::chrono::milliseconds{10}), PipeResult::Timeout);
    EXPECT_EQ(cable->Transfers(), 3u);

    close(far.peer);
    far.peer = -1;
    EXPECT_EQ(cable->Receive(in, sizeof in, n, std::chrono::milliseconds{100}),
              PipeResult::Unplugged);
    EXPECT_NE(cable->FailureText().find("unplugged"), std::string::npos);
    EXPECT_NE(cable->Send(frame, sizeof frame, std::chrono::milliseconds{10}), PipeResult::Ok);
}

TEST(UsbSocketCable, OversizedMessageAndWrongSocketsAreRefused) {
    test::TempDir dir;
    const std::string path = (dir.path() / "calc").string();
    Listener far(path);
    std::string error;
    auto cable = UsbSocketCable::Connect(path, error);
    ASSERT_TRUE(cable);
    far.Accept();
    const std::vector<char> big(100, 'x');
    send(far.peer, big.data(), big.size(), 0);
    std::uint8_t in[64];
    std::size_t n = 0;
    EXPECT_EQ(cable->Receive(in, sizeof in, n, std::chrono::milliseconds{100}), PipeResult::Failed);
    EXPECT_NE(cable->FailureText().find("a message of 100 bytes"), std::string::npos);

    struct Case {
        std::string path;
        const char* part;
    } cases[] = {
        {"", "the path is missing"},
        {(dir.path() / "none").string(), "no such socket"},
        {std::string(200, 'a'), "too long"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(UsbSocketCable::Connect(c.path, error));
        EXPECT_NE(error.find(c.part), std::string::npos) << error;
    }
    Listener stream((dir.path() / "stream").string(), SOCK_STREAM);
    EXPECT_FALSE(UsbSocketCable::Connect((dir.path() / "stream").string(), error));
    EXPECT_NE(error.find("not a SOCK_SEQPACKET socket"), std::string::npos) << error;
}

// Only the cables on a USB bus use libusb (which is loaded at its first use): a USB socket, a
// socket or a device opens, or fails, without a single call to it.
TEST(UsbSocketCable, OnlyBusCablesCallLibusb) {
    test::TempDir dir;
    const std::string path = (dir.path() / "calc").string();
    Listener far(path);
    struct Case {
        CableChoice::Kind kind;
        std::string path;
        bool opens;
        bool usesLibusb;
    } cases[] = {
        {CableChoice::Kind::UsbSocket, path, true, false},
        {CableChoice::Kind::UsbSocket, (dir.path() / "none").string(), false, false},
        {CableChoice::Kind::Socket, (dir.path() / "none").string(), false, false},
        {CableChoice::Kind::Device, (dir.path() / "none").string(), false, false},
        {CableChoice::Kind::UsbCalculator, "", false, true},
        {CableChoice::Kind::SilverLink, "", false, true},
    };
    for (const Case& c : cases) {
        test::FakeUsb usb;
        CableChoice choice;
        choice.kind = c.kind;
        choice.path = c.path;
        const CableOpenResult opened = OpenCable(choice, SystemIo(), {}, usb);
        EXPECT_EQ(opened.usb != nullptr, c.opens) << c.path << ": " << opened.error;
        EXPECT_EQ(!usb.calls.empty(), c.usesLibusb) << c.path;
    }
}

} // namespace
} // namespace quenbix
