// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's end of a link for the waiting benchmarks: a link state with a transfer under way on
// a cable, a host that stops it at a set time, and the cables they wait on.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.h"
#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "quiet_host.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::bench {

struct BenchLink {
    explicit BenchLink(PortBackend& port) {
        host.state = &s;
        s.Port = &port;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
    }
    void StopAfter(double seconds) {
        host.stopAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(seconds));
    }
    LinkState s;
    QuietHost host;
};

// A port read as a serial or parallel port is read (one system call each), on a cable whose
// other end stays silent; it has no kernel wait, so the back-off's sleeps are what a wait on
// it costs.
class PolledSilentPort : public PortBackend {
  public:
    void Out(std::uint16_t, std::uint8_t) override;
    std::uint8_t In(std::uint16_t) override;
    std::string Name() const override { return "polled"; }
};

// The socket cable connected to a listener of ours; the other end is whatever the caller makes
// of the accepted connection.
struct SocketPair {
    SocketPair();
    SocketListener listener;
    std::unique_ptr<PortBackend> cable;
    int peerFd = -1; // the accepted connection, or -1 when it failed
};

// The seconds a silent wait is measured for: QUENBIX_BENCH_SILENCE, else 5.
double SilenceSeconds();

// Seconds per byte sent with SendBlock over the socket cable to a calculator's end in a
// thread, through the link Link (set up by configure first, after the calculator's thread has
// started); -1 when they did not all arrive.
template <class Link, class Configure>
double SocketSendSeconds(int bytes, Configure configure,
                         CalculatorEnd end = CalculatorEnd::Asleep) {
    SocketPair pair;
    if (!pair.cable || pair.peerFd < 0) return -1;
    SocketCalculator calc(pair.peerFd, {}, end);
    Link link(*pair.cable);
    configure(link);
    for (int i = 0; i < bytes; ++i)
        link.s.TransferBuf[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
    const auto start = Clock::now();
    SendBlock(link.s, link.host, link.s.TransferBuf.data(), bytes, false);
    const double seconds = Seconds(Clock::now() - start);
    const auto limit = Clock::now() + std::chrono::seconds(1);
    while (calc.Received() < static_cast<std::size_t>(bytes) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!link.s.Transferring || calc.Received() != static_cast<std::size_t>(bytes)) return -1;
    return seconds / bytes;
}
template <class Link> double SocketSendSeconds(int bytes) {
    return SocketSendSeconds<Link>(bytes, [](Link&) {});
}

} // namespace quenbix::bench
