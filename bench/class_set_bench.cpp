// SPDX-License-Identifier: GPL-3.0-or-later
// (7) A class set: thirty calculators each sent the same 60 KB TI-89 variable at once, against
// one calculator sent it alone, in one run:
//   /cli:      quenbix-cli with --cable virtual:ti89*30 (one process a calculator) against
//              --cable virtual:ti89;
//   /threads:  the same transfer calls in process, thirty on threads of their own
//              (ParallelTransfers) against one;
//   /socket:   quenbix-cli with thirty socket cables to thirty outside calculators
//              (quenbix-socket-calc) against one; a smaller variable (QUENBIX_BENCH_SOCKET_BYTES,
//              default 2,000 bytes), since the socket cable moves some 3 KB a second;
//   /paced:    the same with outside calculators whose link is slow, as a real calculator's:
//              each holds every change of its own lines QUENBIX_BENCH_LINE_DELAY_US (default 15
//              µs) before it sends it, asleep; a variable of QUENBIX_BENCH_PACED_BYTES (default
//              600 bytes). The hold adds to the socket's round trip and the sleep's own wake-up,
//              so the speed a link reaches is measured, not set (bytes_s_one): 15 µs gave some
//              0.7-0.9 KB/s on the machine of docs/PERFORMANCE.md, about a gray cable's 9600
//              baud (960 bytes a second);
//   /threads-paced: the threads of /threads on virtual cables held as /paced holds its lines
//              (VirtualLine::SetLineDelay, the same hold and variable): the PC's waits sleep
//              through each hold, with no socket and no outside process.
// The outside calculators run on the cores QUENBIX_BENCH_CALC_CORES names (a list as taskset
// takes it: "13-14"), else on the cores the benchmark is not given, where there are any.
// Counters: wall_ratio = the set's wall time over one calculator's (goal at most 1.5 on 4
// cores: run under taskset -c with four cores); cpu_ratio = processor time a calculator in the set
// over one alone (goal at most 1.1); ideal_ratio = calculators / cores (a transfer that keeps a
// core busy cannot beat it), and wall_over_ideal; cpu_over_wall_one = the PC's processor time
// over the wall time of one calculator alone (1: the transfer keeps a core busy; near 0: it
// waits asleep), and bytes_s_one = the variable's bytes over that wall time, the link speed one
// calculator reached, its packets and the process's start included. Over sockets,
// calc_cpu_one_s and calc_cpu_each_s: the processor time of an outside calculator (not the
// PC's), alone and in the set.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "quiet_host.h"
#include "transfer/parallel_transfers.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

extern char** environ;

namespace {

using namespace quenbix;
using bench::Clock;

constexpr int kSet = 30;
constexpr std::size_t kVariableBytes = 60000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

struct Measure {
    double wall = -1;
    double cpu = 0;     // the PC's, for all calculators together
    double calcCpu = 0; // the outside calculators', all together
};

// quenbix-cli with these arguments: its wall time and the processor time of it and its runs.
Measure Cli(const std::vector<std::string>& args) {
    const double cpu0 = ChildrenCpuSeconds();
    Measure m;
    double seconds = 0;
    if (bench::RunCli(args, seconds) != 0) return m;
    m.wall = seconds;
    m.cpu = ChildrenCpuSeconds() - cpu0;
    return m;
}

// n transfers in process on threads of their own, each a calculator of its own, its line
// changes held lineDelay (0: none).
Measure Threads(int n, const std::string& file, std::chrono::microseconds lineDelay) {
    struct Link {
        vcalc::VirtualCalculator calc{vcalc::Model::Ti89};
        VirtualLine line{&calc};
        LinkState s;
        bench::QuietHost host;
        Meter meter{&host, 600};
    };
    std::vector<std::unique_ptr<Link>> links;
    ParallelTransfers set;
    for (int i = 0; i < n; ++i) {
        links.push_back(std::make_unique<Link>());
        Link* l = links.back().get();
        l->s.Port = &l->line;
        l->line.SetLineDelay(lineDelay);
        l->s.Speed = 0;
        l->s.CalcType = 8;
        l->s.MeterCtl = &l->meter;
        l->host.pumpInterval = std::chrono::milliseconds{100};
        SelectPort(l->s);
        set.Add(l->s, [l, &file] {
            std::snprintf(l->s.FileName, sizeof l->s.FileName, "%s", file.c_str());
            l->s.Transferring = 1;
            l->s.PartCount = 1;
            SendFile(l->s, l->host);
            EndOfBatch(l->s, l->host, EndRule::SingleFile);
        });
    }
    const double cpu0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    set.Run();
    Measure m;
    m.wall = bench::Seconds(Clock::now() - start);
    m.cpu = ProcessCpuSeconds() - cpu0;
    for (const auto& l : links) {
        if (l->calc.Memory().empty() || !l->calc.ProtocolErrors().empty()) m.wall = -1;
    }
    return m;
}

// The cores for the outside calculators: they stand for emulators or calculators elsewhere, not
// for work of the PC's. Those QUENBIX_BENCH_CALC_CORES lists ("13-14", "2,5-6"), else those this
// process is not given (under taskset); empty when it has them all.
cpu_set_t OtherCores() {
    cpu_set_t mine, others;
    CPU_ZERO(&mine);
    CPU_ZERO(&others);
    if (const char* list = std::getenv("QUENBIX_BENCH_CALC_CORES")) {
        for (const char* p = list; *p;) {
            char* end = nullptr;
            const long first = std::strtol(p, &end, 10);
            long last = first;
            if (end == p) break;
            if (*end == '-') {
                p = end + 1;
                last = std::strtol(p, &end, 10);
                if (end == p) break;
            }
            for (long c = first; c <= last && c >= 0 && c < CPU_SETSIZE; ++c)
                CPU_SET(static_cast<int>(c), &others);
            p = *end == ',' ? end + 1 : end;
            if (*end != ',') break;
        }
        return others;
    }
    sched_getaffinity(0, sizeof mine, &mine);
    const long all = sysconf(_SC_NPROCESSORS_ONLN);
    for (int c = 0; c < all && c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &mine)) CPU_SET(c, &others);
    }
    return others;
}

// n outside calculators on socket cables, each holding its line changes lineDelayUs (0: none),
// and quenbix-cli sending the file to all of them.
Measure Sockets(int n, const std::string& file, const bench::ScratchDir& dir, long lineDelayUs) {
    const cpu_set_t others = OtherCores();
    std::vector<pid_t> peers;
    std::vector<std::string> args = {"--speed", "0", "--quiet"};
    for (int i = 0; i < n; ++i) {
        const std::string sock = dir / ("calc" + std::to_string(i) + ".sock");
        const std::string dump = dir / ("dump" + std::to_string(i));
        std::vector<std::string> all = {QUENBIX_SOCKET_CALC_PATH, "ti89", sock, dump};
        if (lineDelayUs > 0) all.insert(all.end(), {"--line-delay", std::to_string(lineDelayUs)});
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
            peers.push_back(pid);
            if (CPU_COUNT(&others) > 0) sched_setaffinity(pid, sizeof others, &others);
        }
        for (int k = 0; k < 200 && !std::filesystem::exists(sock); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        args.insert(args.end(), {"--cable", "socket:" + sock});
    }
    if (n > 1) args.insert(args.end(), {"--jobs", std::to_string(n)});
    args.insert(args.end(), {"send", file});
    // Measured before the outside calculators are waited for: their time is not the PC's.
    Measure m = Cli(args);
    const double calcCpu0 = ChildrenCpuSeconds();
    for (pid_t pid : peers) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    m.calcCpu = ChildrenCpuSeconds() - calcCpu0;
    return m;
}

void Report(benchmark::State& state, const std::vector<Measure>& one,
            const std::vector<Measure>& set, std::size_t bytes) {
    std::vector<double> w1, w30, c1, c30, k1, k30;
    for (const Measure& m : one) {
        w1.push_back(m.wall);
        c1.push_back(m.cpu);
        k1.push_back(m.calcCpu);
    }
    for (const Measure& m : set) {
        w30.push_back(m.wall);
        c30.push_back(m.cpu / kSet);
        k30.push_back(m.calcCpu / kSet);
    }
    const double ratio = Median(w30) / Median(w1);
    const double ideal = std::max(1.0, static_cast<double>(kSet) / Cores());
    state.counters["one_s"] = Median(w1);
    state.counters["set_s"] = Median(w30);
    state.counters["wall_ratio"] = ratio;
    state.counters["cores"] = Cores();
    state.counters["ideal_ratio"] = ideal;
    state.counters["wall_over_ideal"] = ratio / ideal;
    state.counters["cpu_one_s"] = Median(c1);
    state.counters["cpu_each_s"] = Median(c30);
    state.counters["cpu_ratio"] = Median(c30) / Median(c1);
    state.counters["cpu_over_wall_one"] = Median(c1) / Median(w1);
    state.counters["bytes_s_one"] = static_cast<double>(bytes) / Median(w1);
    if (Median(k1) > 0) {
        state.counters["calc_cpu_one_s"] = Median(k1);
        state.counters["calc_cpu_each_s"] = Median(k30);
    }
}

std::size_t FromEnvironment(const char* name, std::size_t otherwise) {
    const char* value = std::getenv(name);
    return value ? std::strtoul(value, nullptr, 10) : otherwise;
}

// range(0): 0 quenbix-cli on virtual calculators, 1 threads in process, 2 socket cables, 3 socket
// cables to calculators with a slow link, 4 threads in process on virtual cables as slow.
void BM_ClassSet(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const char* labels[] = {"cli", "threads", "socket", "paced", "threads-paced"};
    state.SetLabel(labels[kind]);
    bench::ScratchDir dir;
    const std::size_t bytes = kind == 2   ? FromEnvironment("QUENBIX_BENCH_SOCKET_BYTES", 2000)
                              : kind >= 3 ? FromEnvironment("QUENBIX_BENCH_PACED_BYTES", 600)
                                          : kVariableBytes;
    const long lineDelay =
        kind >= 3 ? static_cast<long>(FromEnvironment("QUENBIX_BENCH_LINE_DELAY_US", 15)) : 0;
    if (kind >= 3) state.counters["line_delay_us"] = static_cast<double>(lineDelay);
    // As the outside calculator does: the kernel would let each hold's sleep run 50 µs late.
    // Threads made from here inherit it; put back to the default at the end.
    if (kind == 4) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const std::string file = dir / "big.89s";
    bench::WriteTi89Variable(file, bytes);
    std::vector<Measure> one, set;
    for (auto _ : state) {
        Measure a, b;
        switch (kind) {
        case 0:
            a = Cli({"--cable", "virtual:ti89", "--speed", "0", "--quiet", "send", file});
            b = Cli({"--cable", "virtual:ti89*" + std::to_string(kSet), "--speed", "0", "--quiet",
                     "send", file});
            break;
        case 1:
        case 4: {
            const std::chrono::microseconds hold{kind == 4 ? lineDelay : 0};
            a = Threads(1, file, hold);
            b = Threads(kSet, file, hold);
            break;
        }
        default:
            a = Sockets(1, file, dir, lineDelay);
            b = Sockets(kSet, file, dir, lineDelay);
            break;
        }
        if (a.wall < 0 || b.wall < 0) {
            state.SkipWithError("a transfer did not complete");
            if (kind == 4) prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
            return;
        }
        one.push_back(a);
        set.push_back(b);
    }
    if (kind == 4) prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    Report(state, one, set, bytes);
}
BENCHMARK(BM_ClassSet)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassSet)->Arg(2)->Arg(3)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
