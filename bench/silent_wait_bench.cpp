// SPDX-License-Identifier: GPL-3.0-or-later
// (2) What a wait for a calculator that stays silent costs: the processor time per second of
// wall time of a GetByte that waits QUENBIX_BENCH_SILENCE seconds (5 unless set) for a first
// bit that never comes, beside a plain spin on the clock measured in the same run.
// wait_over_spin is the ratio; goals: at most 0.1% of a core on the virtual and socket cables,
// at most 1% on a polled port (serial or parallel without a kernel wait).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "link/wire.h"
#include "link_bench.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

// The share of a core a silent GetByte takes on the port. asCli: with the command-line tool's
// pump interval (100 ms) and a stop self-pipe, else a plain 4 ms pump (the desktop program's own
// pump is measured in desktop_wait_bench.cpp).
double SilentShare(PortBackend& port, double seconds, bool asCli) {
    BenchLink link(port);
    link.StopAfter(seconds);
    int stopPipe[2] = {-1, -1};
    if (asCli && pipe(stopPipe) == 0) {
        link.host.pumpInterval = std::chrono::milliseconds{100};
        link.s.StopFd = stopPipe[0];
    }
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    GetByte(link.s, link.host);
    const double share = (ThreadCpuSeconds() - cpu0) / Seconds(Clock::now() - start);
    for (int fd : stopPipe)
        if (fd >= 0) close(fd);
    return share;
}

const char* HostLabel(benchmark::State& state) {
    return state.range(0) ? "command-line pump (100 ms, stop pipe)" : "plain pump (4 ms)";
}

// Measures the silent wait on the port, and the spin beside it.
void Measure(benchmark::State& state, PortBackend& port) {
    double wait = 0, spin = 0;
    for (auto _ : state) {
        wait = SilentShare(port, SilenceSeconds(), state.range(0) != 0);
        spin = SpinShare(0.5);
    }
    state.SetLabel(HostLabel(state));
    state.counters["wait_core_percent"] = 100 * wait;
    state.counters["spin_core_percent"] = 100 * spin;
    state.counters["wait_over_spin"] = spin > 0 ? wait / spin : 0;
}

void BM_SilentWaitVirtual(benchmark::State& state) {
    vcalc::VirtualCalculator calc(vcalc::Model::Ti85);
    calc.InjectFault(vcalc::Fault::NeverAnswer);
    VirtualLine line(&calc);
    Measure(state, line);
}
BENCHMARK(BM_SilentWaitVirtual)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SilentWaitSocket(benchmark::State& state) {
    SocketPair pair;
    if (!pair.cable || pair.peerFd < 0) {
        state.SkipWithError("the socket cable could not be connected");
        return;
    }
    Measure(state, *pair.cable);
    close(pair.peerFd);
}
BENCHMARK(BM_SilentWaitSocket)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SilentWaitPolledPort(benchmark::State& state) {
    PolledSilentPort port;
    Measure(state, port);
}
BENCHMARK(BM_SilentWaitPolledPort)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
