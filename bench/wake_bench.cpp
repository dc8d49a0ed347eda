// SPDX-License-Identifier: GPL-3.0-or-later
// (3) Wake-up latency on the socket cable: how long after the calculator's end pulls a line
// the PC's GetByte reads the change, after a long silence (the wait asleep in the kernel) and
// during a transfer (the next bit of a byte under way). The other end is a thread that starts
// each of the eight bits of a byte after a pause, notes the moment, and then finishes the bit
// with the PC. silence_over_transfer is the ratio of the two medians; goal: the first bit after
// a long silence seen within 0.2 ms.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "link/wire.h"
#include "link_bench.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

// Notes when a read first shows a line pulled after both were released.
class TimedPort : public PortBackend {
  public:
    explicit TimedPort(PortBackend& inner) : inner_(inner) {}
    void Out(std::uint16_t a, std::uint8_t v) override { inner_.Out(a, v); }
    std::uint8_t In(std::uint16_t a) override {
        const std::uint8_t v = inner_.In(a);
        const int lines = v & kLinesMask;
        if (last_ == 0x30 && lines != 0x30) seen.push_back(Clock::now());
        last_ = lines;
        return v;
    }
    bool WaitForChange(std::chrono::microseconds max, int stopFd) override {
        return inner_.WaitForChange(max, stopFd);
    }
    std::string Name() const override { return inner_.Name(); }
    std::vector<Clock::time_point> seen;

  private:
    PortBackend& inner_;
    int last_ = 0x30;
};

// The calculator's end: sends one byte of 1 bits, each bit started after `pause`.
std::vector<Clock::time_point> SendBitsAfter(int fd, std::chrono::microseconds pause) {
    std::vector<Clock::time_point> pulled;
    std::uint8_t pc = 3;
    const auto readUntil = [&](auto done) {
        while (!done(pc)) {
            unsigned char b = 0;
            if (recv(fd, &b, 1, 0) != 1) return false;
            pc = b & 3;
        }
        return true;
    };
    for (int bit = 0; bit < 8; ++bit) {
        std::this_thread::sleep_for(pause);
        const std::uint8_t pull = 2; // line 0 low: a 1 bit
        pulled.push_back(Clock::now());
        if (send(fd, &pull, 1, MSG_NOSIGNAL) != 1) break;
        // The PC answers on line 1, then we let go and wait for its release.
        if (!readUntil([](std::uint8_t p) { return (p & 2) == 0; })) break;
        const std::uint8_t release = 3;
        if (send(fd, &release, 1, MSG_NOSIGNAL) != 1) break;
        if (!readUntil([](std::uint8_t p) { return p == 3; })) break;
    }
    return pulled;
}

// Median latency in microseconds of the bits of one byte sent with this pause before each.
double MedianLatencyUs(std::chrono::microseconds pause, double& worst) {
    SocketPair pair;
    if (!pair.cable || pair.peerFd < 0) return -1;
    TimedPort port(*pair.cable);
    BenchLink link(port);
    link.host.pumpInterval = std::chrono::milliseconds{100}; // as the command-line tool
    std::vector<Clock::time_point> pulled;
    std::thread peer([&] { pulled = SendBitsAfter(pair.peerFd, pause); });
    const std::uint8_t got = GetByte(link.s, link.host);
    peer.join();
    close(pair.peerFd);
    if (got != 0xFF || pulled.size() != 8 || port.seen.size() != 8) return -1;
    std::vector<double> us;
    for (std::size_t i = 0; i < 8; ++i)
        us.push_back(std::chrono::duration<double, std::micro>(port.seen[i] - pulled[i]).count());
    std::sort(us.begin(), us.end());
    worst = us.back();
    return (us[3] + us[4]) / 2;
}

void BM_WakeUpLatencySocket(benchmark::State& state) {
    double silence = 0, transfer = 0, silenceWorst = 0, transferWorst = 0;
    for (auto _ : state) {
        silence = MedianLatencyUs(std::chrono::milliseconds(250), silenceWorst);
        transfer = MedianLatencyUs(std::chrono::microseconds(0), transferWorst);
        if (silence < 0 || transfer < 0) {
            state.SkipWithError("the socket exchange failed");
            return;
        }
    }
    state.counters["after_silence_us"] = silence;
    state.counters["after_silence_worst_us"] = silenceWorst;
    state.counters["in_transfer_us"] = transfer;
    state.counters["in_transfer_worst_us"] = transferWorst;
    state.counters["silence_over_transfer"] = transfer > 0 ? silence / transfer : 0;
}
BENCHMARK(BM_WakeUpLatencySocket)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
