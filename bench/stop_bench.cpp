// SPDX-License-Identifier: GPL-3.0-or-later
// (4) Stop latency on each cable: the time from a stop to the end of the transfer call, during
// a transfer under way and during a silent wait. In process the stop comes as the command-line
// tool's does (a signal whose handler raises the stop flag and writes the self-pipe) or as the
// desktop's Stop button does (seen at the next event pump); through quenbix-cli it is a real
// SIGINT, timed to the process's exit, whose code must be 130. Each figure is the worst of three
// runs; over_goal is it divided by the goal of 10 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "link/packets.h"
#include "link/wire.h"
#include "link_bench.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

std::atomic<bool> gRequest{false};
int gPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    gRequest.store(true, std::memory_order_relaxed);
    const char byte = 1;
    (void)!write(gPipe[1], &byte, 1);
}

void InstallStopSignal() {
    if (gPipe[0] >= 0) return;
    if (pipe(gPipe) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr); // no SA_RESTART, as the command-line tool
}

void DrainPipe() {
    char buf[16];
    while (read(gPipe[0], buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
}

enum class StopBy { Signal, Button };

// Runs work on the link and stops it `after` into it; returns the milliseconds from the stop to
// the end of work, or -1 when the work ended before the stop or did not end.
double StopLatencyMs(PortBackend& port, StopBy by, const std::function<void(BenchLink&)>& work) {
    InstallStopSignal();
    gRequest = false;
    int flags = fcntl(gPipe[0], F_GETFL);
    fcntl(gPipe[0], F_SETFL, flags | O_NONBLOCK);
    DrainPipe();
    BenchLink link(port);
    link.s.StopRequest = &gRequest;
    link.s.StopFd = gPipe[0];
    link.host.pumpInterval = std::chrono::milliseconds{by == StopBy::Signal ? 100 : 4};
    const auto stopAt = Clock::now() + std::chrono::milliseconds(100);
    std::atomic<bool> done{false};
    std::thread stopper;
    if (by == StopBy::Button) {
        link.host.stopAt = stopAt;
    } else {
        const pthread_t worker = pthread_self();
        stopper = std::thread([&] {
            std::this_thread::sleep_until(stopAt);
            if (!done) pthread_kill(worker, SIGUSR1);
        });
    }
    work(link);
    const auto end = Clock::now();
    done = true;
    if (stopper.joinable()) stopper.join();
    if (end < stopAt || link.s.Transferring) return -1;
    return std::chrono::duration<double, std::milli>(end - stopAt).count();
}

// A transfer under way: blocks sent until the stop, three seconds at most.
void SendBlocks(BenchLink& link) {
    const auto limit = Clock::now() + std::chrono::seconds(3);
    while (link.s.Transferring && Clock::now() < limit)
        SendBlock(link.s, link.host, link.s.TransferBuf.data(), 60000, false);
}

void SilentGetByte(BenchLink& link) {
    GetByte(link.s, link.host);
}

double Worst(const std::function<double()>& once) {
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        const double ms = once();
        if (ms < 0) return -1;
        worst = std::max(worst, ms);
    }
    return worst;
}

void Report(benchmark::State& state, double ms) {
    if (ms < 0) {
        state.SkipWithError("the transfer did not stop as it should");
        return;
    }
    state.counters["stop_ms"] = ms;
    state.counters["over_goal"] = ms / 10.0;
}

struct InProcessCase {
    const char* label;
    int cable; // 0 virtual, 1 socket, 2 polled port
    bool active;
    StopBy by;
};

constexpr InProcessCase kInProcess[] = {
    {"virtual, transfer, signal", 0, true, StopBy::Signal},
    {"virtual, silent, signal", 0, false, StopBy::Signal},
    {"virtual, transfer, Stop button", 0, true, StopBy::Button},
    {"virtual, silent, Stop button", 0, false, StopBy::Button},
    {"socket, transfer, signal", 1, true, StopBy::Signal},
    {"socket, silent, signal", 1, false, StopBy::Signal},
    {"socket, silent, Stop button", 1, false, StopBy::Button},
    {"polled port, silent, signal", 2, false, StopBy::Signal},
    {"polled port, silent, Stop button", 2, false, StopBy::Button},
};

double OnceInProcess(const InProcessCase& c) {
    const auto work = c.active ? std::function<void(BenchLink&)>(SendBlocks)
                               : std::function<void(BenchLink&)>(SilentGetByte);
    if (c.cable == 0) {
        vcalc::VirtualCalculator calc(vcalc::Model::Ti85);
        if (!c.active) calc.InjectFault(vcalc::Fault::NeverAnswer);
        VirtualLine line(&calc);
        return StopLatencyMs(line, c.by, work);
    }
    if (c.cable == 1) {
        SocketPair pair;
        if (!pair.cable || pair.peerFd < 0) return -1;
        if (!c.active) {
            const double ms = StopLatencyMs(*pair.cable, c.by, work);
            close(pair.peerFd);
            return ms;
        }
        SocketCalculator peer(pair.peerFd);
        return StopLatencyMs(*pair.cable, c.by, work);
    }
    PolledSilentPort port;
    return StopLatencyMs(port, c.by, work);
}

void BM_StopLatency(benchmark::State& state) {
    const InProcessCase& c = kInProcess[state.range(0)];
    state.SetLabel(c.label);
    double ms = 0;
    for (auto _ : state)
        ms = Worst([&] { return OnceInProcess(c); });
    Report(state, ms);
}
BENCHMARK(BM_StopLatency)
    ->DenseRange(0, static_cast<int>(std::size(kInProcess)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// quenbix-cli stopped by SIGINT 200 ms into a command: the time to its exit.
double OnceCli(const std::vector<std::string>& args) {
    const int pid = StartCli(args);
    if (pid < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    kill(pid, SIGINT);
    const int code = WaitCli(pid);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return code == 130 ? ms : -1;
}

void BM_StopLatencyCli(benchmark::State& state) {
    ScratchDir dir;
    const std::string file = dir / "big.89s";
    WriteTi89Variable(file, 60000);
    std::vector<std::string> args = {"--cable", "virtual:ti89", "--speed", "0", "--quiet"};
    if (state.range(0) == 0) {
        state.SetLabel("virtual, sending 20 x 60 KB");
        args.push_back("send");
        for (int i = 0; i < 20; ++i)
            args.push_back(file);
    } else {
        state.SetLabel("virtual, silent calculator (receive)");
        args.insert(args.end(),
                    {"--vcalc-fault", "never-answer", "receive", "--dir", dir.path().string()});
    }
    double ms = 0;
    for (auto _ : state)
        ms = Worst([&] { return OnceCli(args); });
    Report(state, ms);
}
BENCHMARK(BM_StopLatencyCli)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
