// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cables/cable_open.h"
#include "cables/fake_sys_io.h"
#include "cables/socket_cable.h"
#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "link/running_link.h"
#include "link/wire.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using test::Contains;
using Bytes = std::vector<std::uint8_t>;

// The outside program's end: listens on a socket in a directory of its own.
class SocketPeer {
  public:
    SocketPeer() {
        char pattern[] = "/tmp/quenbix-sock-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        path = dir_ + "/cable";
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listen_, 1), 0);
    }
    ~SocketPeer() {
        CloseConnection();
        if (listen_ >= 0) close(listen_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The cable's connect completes against the listen queue; this takes it.
    void Accept() { conn_ = accept(listen_, nullptr, nullptr); }
    void StopListening() {
        close(listen_);
        listen_ = -1;
    }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Every byte that has arrived, waiting up to a second for the first.
    Bytes Received() {
        Bytes bytes;
        pollfd p{conn_, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return bytes;
        std::uint8_t buf[256];
        ssize_t n;
        while ((n = recv(conn_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        return bytes;
    }
    void CloseConnection() {
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
    }
    int Connection() const { return conn_; }

    std::string path;

  private:
    std::string dir_;
    int listen_ = -1;
    int conn_ = -1;
};

struct SocketFixture : ::testing::Test {
    SocketPeer peer;
    std::unique_ptr<PortBackend> cable;
    void SetUp() override {
        CableOpenResult r = OpenSocketCable(peer.path);
        ASSERT_TRUE(r.port) << r.error;
        cable = std::move(r.port);
        peer.Accept();
    }
};

TEST_F(SocketFixture, BothSidesStartReleasedAndSayIt) {
    EXPECT_EQ(cable->Name(), "socket:" + peer.path);
    EXPECT_FALSE(cable->Instant());
    EXPECT_EQ(peer.Received(), Bytes{3});
    peer.Send({3});
    EXPECT_EQ(cable->In(0x379), 0x30);
    EXPECT_FALSE(cable->Failed());
}

TEST_F(SocketFixture, OnlyChangesAreSentInTheOrderMade) {
    peer.Received();
    for (std::uint8_t v : {2, 2, 3, 1, 1, 3, 3, 0x7E})
        cable->Out(0x378, v);
    EXPECT_EQ(peer.Received(), (Bytes{2, 3, 1, 3, 2}));
}

TEST_F(SocketFixture, OtherSidesChangesAreTakenOnePerReadInOrder) {
    peer.Received();
    peer.Send({3, 1, 0, 2, 3});
    // Line 0 at bit 5, line 1 at bit 4; each read shows the next waiting state.
    const Bytes seen = {0x30, 0x20, 0x00, 0x10, 0x30, 0x30};
    for (std::uint8_t expected : seen)
        EXPECT_EQ(cable->In(0x3FE), expected);
    // Each level is the AND of both sides.
    peer.Send({1});
    cable->Out(0x378, 2);
    EXPECT_EQ(cable->In(0x379), 0x00);
    cable->Out(0x378, 3);
    EXPECT_EQ(cable->In(0x379), 0x20);
    EXPECT_FALSE(cable->Failed());
}

// A quiet wait sleeps in poll on the socket: the other side's next change ends it, and so does
// the stop descriptor. (Were either not watched, the wait would last its full minute.)
TEST_F(SocketFixture, AWaitInPollEndsOnTheOtherSidesChangeOrTheStopDescriptor) {
    peer.Received();
    EXPECT_EQ(cable->In(0), 0x30); // the starting state 3, taken
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        peer.Send({1});
    });
    EXPECT_TRUE(cable->WaitForChange(std::chrono::seconds(60), -1));
    other.join();
    EXPECT_EQ(cable->In(0), 0x20);

    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(write(stop[1], "x", 1), 1);
    });
    EXPECT_TRUE(cable->WaitForChange(std::chrono::seconds(60), stop[0]));
    stopper.join();
    close(stop[0]);
    close(stop[1]);
    EXPECT_FALSE(cable->Failed());
}

TEST_F(SocketFixture, ByteAboveThreeIsAProtocolError) {
    peer.Send({2, 4, 1});
    EXPECT_EQ(cable->In(0), 0x10);
    cable->In(0);
    EXPECT_TRUE(cable->Failed());
    EXPECT_EQ(cable->FailureText(), "socket:" + peer.path +
                                        ": protocol error: the other end sent 0x04, not a line "
                                        "state 0 to 3.");
    // Nothing more is taken from a cable that failed.
    EXPECT_EQ(cable->In(0), 0x10);
}

TEST(SocketCableClose, IsReportedAndStopsARunningTransfer) {
    for (bool sending : {true, false}) {
        SCOPED_TRACE(sending ? "SendByte" : "GetByte");
        SocketPeer other;
        CableOpenResult r = OpenSocketCable(other.path);
        ASSERT_TRUE(r.port) << r.error;
        other.Accept();
        other.Send({3});
        test::RunningLink link(*r.port.get());
        LinkState& s = link.s;
        test::ScriptedHost& host = link.host;
        // The other program goes away while the byte waits for it.
        host.onPump = [&] {
            if (host.pumps == 2) other.CloseConnection();
        };
        std::uint8_t got = 0;
        if (sending) {
            SendByte(s, host, 0xA5);
        } else {
            got = GetByte(s, host);
        }
        EXPECT_FALSE(s.Transferring);
        if (!sending) {
            EXPECT_EQ(got, 0xFF);
        }
        EXPECT_TRUE(r.port->Failed());
        const std::string text =
            "socket:" + other.path + ": the program at the other end closed the cable.";
        EXPECT_EQ(r.port->FailureText(), text);
        EXPECT_EQ(host.LastStatus(), text);
    }
}

TEST(SocketOpen, NothingListeningGivesOneMessage) {
    SocketPeer stale;
    stale.StopListening(); // the socket file stays, nobody listens on it
    const struct {
        std::string path;
        CableError kind;
        const char* says;
    } cases[] = {
        {"/tmp/quenbix-no-such-dir/cable", CableError::Missing, "no such socket"},
        {stale.path, CableError::Missing, "nothing listens there"},
        {"", CableError::Refused, "the path is missing"},
        {"/tmp/" + std::string(200, 'x'), CableError::Refused, "too long for a socket"},
    };
    for (const auto& c : cases) {
        CableOpenResult r = OpenSocketCable(c.path);
        EXPECT_FALSE(r.port);
        EXPECT_EQ(r.kind, c.kind) << c.path;
        EXPECT_TRUE(Contains(r.error, c.says));
    }
}

// The other end as a thread playing the calculator's side of the handshake over the socket.
class EndpointOverSocket {
  public:
    explicit EndpointOverSocket(SocketPeer& peer) : peer_(peer) {}
    ~EndpointOverSocket() { Stop(); }
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    LineEndpoint end;

  private:
    void Run() {
        std::uint8_t pc = 3;
        std::uint8_t mine = 3;
        Send(mine);
        while (!stop_) {
            pollfd p{peer_.Connection(), POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                std::uint8_t b;
                if (recv(peer_.Connection(), &b, 1, 0) != 1) return;
                pc = b;
            }
            // The endpoint reacts to one access at a time; give it a few per change.
            for (int i = 0; i < 4; ++i) {
                const std::uint8_t next = end.Step(pc) & 3;
                if (next != mine) Send(mine = next);
            }
        }
    }
    void Send(std::uint8_t b) { send(peer_.Connection(), &b, 1, MSG_NOSIGNAL); }
    SocketPeer& peer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(SocketCableTransfer, BytesMoveBothWaysThroughTheHandshake) {
    SocketPeer peer;
    CableOpenResult r = OpenSocketCable(peer.path);
    ASSERT_TRUE(r.port) << r.error;
    peer.Accept();
    EndpointOverSocket calc(peer);
    for (std::uint8_t b : {0x00, 0x5A, 0xFF})
        calc.end.Queue(b);
    calc.Start();

    test::RunningLink link(*r.port.get());
    LinkState& s = link.s;
    test::ScriptedHost& host = link.host;
    for (std::uint8_t expected : {0x00, 0x5A, 0xFF})
        EXPECT_EQ(GetByte(s, host), expected);
    for (std::uint8_t b : {0x01, 0x80, 0xC3})
        SendByte(s, host, b);
    EXPECT_TRUE(s.Transferring);
    calc.Stop();
    EXPECT_EQ(calc.end.Received(), (std::deque<std::uint8_t>{0x01, 0x80, 0xC3}));
}

} // namespace
} // namespace quenbix
