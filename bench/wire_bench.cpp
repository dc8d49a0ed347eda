// SPDX-License-Identifier: GPL-3.0-or-later
// Byte rate of the signalling over the virtual line, and what a wait on a silent cable costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "cables/virtual_line.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/wire.h"
#include "quiet_host.h"

namespace quenbix {
namespace {

using bench::QuietHost;

struct EndpointPeer : LinePeer {
    LineEndpoint end;
    std::uint8_t Step(std::uint8_t pc) override { return end.Step(pc); }
};

struct VirtualLink {
    EndpointPeer peer;
    VirtualLine line{&peer};
    LinkState s;
    QuietHost host;
    VirtualLink() {
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        host.state = &s;
    }
};

void BM_SendByteVirtualLine(benchmark::State& state) {
    VirtualLink link;
    std::uint8_t value = 0;
    for (auto _ : state) {
        SendByte(link.s, link.host, value++);
        link.peer.end.Received().clear();
    }
    state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_SendByteVirtualLine);

void BM_GetByteVirtualLine(benchmark::State& state) {
    VirtualLink link;
    std::uint8_t value = 0;
    for (auto _ : state) {
        link.peer.end.Queue(value++);
        benchmark::DoNotOptimize(GetByte(link.s, link.host));
    }
    state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_GetByteVirtualLine);

// A cable that is not instant and on which nothing ever changes: a calculator left silent.
class SilentCable : public PortBackend {
  public:
    void Out(std::uint16_t, std::uint8_t) override {}
    std::uint8_t In(std::uint16_t) override {
        ++reads;
        return kLinesMask;
    }
    std::string Name() const override { return "silent"; }
    long reads = 0;
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// GetByte waiting for a first bit that never comes, stopped after the given milliseconds.
void BM_WaitOnSilentLine(benchmark::State& state) {
    SilentCable cable;
    LinkState s;
    QuietHost host;
    s.Port = &cable;
    host.state = &s;
    const auto wait = std::chrono::milliseconds(state.range(0));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        s.Transferring = 1;
        const auto start = std::chrono::steady_clock::now();
        host.stopAt = start + wait;
        const double cpuStart = ThreadCpuSeconds();
        benchmark::DoNotOptimize(GetByte(s, host));
        cpu += ThreadCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_share"] = cpu / wall;
    state.counters["reads_per_s"] = static_cast<double>(cable.reads) / wall;
}
BENCHMARK(BM_WaitOnSilentLine)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quenbix
