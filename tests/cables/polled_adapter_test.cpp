// SPDX-License-Identifier: GPL-3.0-or-later
// A USB serial adapter reports its modem status in batches: a state that lasts less than its
// report interval is never seen. SendByte must not wait for a release it cannot see.
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <chrono>

#include "cables/cable_open.h"
#include "cables/fake_sys_io.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "support/scripted_calculator.h"
#include "support/scripted_host.h"

namespace quenbix {
namespace {

using test::Bytes;

// The calculator at the lines' end moves on every call the PC makes. TIOCMGET shows the lines
// as the PC drives them now and as the calculator drove them at the adapter's last report,
// which takes up only a state the calculator has held for kReportSteps calls.
class PolledAdapterIo : public test::FakeSysIo {
  public:
    static constexpr int kReportSteps = 6;
    test::ScriptedCalculator calc;

    int Ioctl(int fd, unsigned long request, void* arg) override {
        const int result = FakeSysIo::Ioctl(fd, request, arg);
        Advance();
        if (request == TIOCMGET && result == 0) {
            const int levels = PcDriven() & reported_;
            *static_cast<int*>(arg) =
                modemOut | (levels & 1 ? TIOCM_DSR : 0) | (levels & 2 ? TIOCM_CTS : 0);
        }
        return result;
    }

  private:
    int PcDriven() const { return (modemOut & TIOCM_DTR ? 1 : 0) | (modemOut & TIOCM_RTS ? 2 : 0); }
    void Advance() {
        const int driven = calc.Step(static_cast<std::uint8_t>(PcDriven())) & 3;
        held_ = driven == driven_ ? held_ + 1 : 0;
        driven_ = driven;
        if (held_ >= kReportSteps) reported_ = driven;
    }
    int driven_ = 3;
    int held_ = 0;
    int reported_ = 3;
};

// The calculator takes an acknowledge and answers at once, letting go of its acknowledge of
// the last bit and pulling a line for its reply's first bit between two reports. The reply's
// first bit pulls the same line as that acknowledge (0x85: line 0) or the other one (0x88).
// Waiting until both lines read released would wait until Stop; the reply must be read whole.
TEST(PolledAdapter, AReplyThatHidesTheLastReleaseIsStillRead) {
    for (std::uint8_t id : {std::uint8_t{0x85}, std::uint8_t{0x88}}) {
        SCOPED_TRACE(id);
        PolledAdapterIo io;
        test::FakeRoots fs;
        fs.AddTtyS("ttyS0", 0x3F8);
        io.AddDevice("/dev/ttyS0", test::FakeSysIo::Node::SerialTty);
        io.calc.Expect(4);
        io.calc.Send({id, 0x56, 0x00, 0x00});
        CableOpenResult opened = OpenPortCable(4, io, fs.roots);
        ASSERT_TRUE(opened.port) << opened.error;

        LinkState s;
        test::ScriptedHost host;
        s.Port = opened.port.get();
        s.PortNum = 4;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        const auto start = std::chrono::steady_clock::now();
        host.onPump = [&] {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) StopTransfer(s);
        };
        SendAck(s, host);
        GetBlock(s, host, s.HeaderBuf, 4, false);
        EXPECT_EQ(s.Transferring, 1);
        EXPECT_EQ(io.calc.FromPc(), (Bytes{0x05, 0x56, 0x00, 0x00}));
        EXPECT_EQ(Bytes(s.HeaderBuf, s.HeaderBuf + 4), (Bytes{id, 0x56, 0x00, 0x00}));
    }
}

} // namespace
} // namespace quenbix
