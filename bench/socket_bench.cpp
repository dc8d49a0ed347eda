// SPDX-License-Identifier: GPL-3.0-or-later
// (5) The socket cable against its round-trip limit: bytes sent with SendBlock at Speed 0 to a
// calculator's end in a thread (a LineEndpoint), beside ping-pongs of single bytes between two
// threads over a Unix socket pair. A bit takes two round trips (pull and answer, release and
// release), so a byte cannot beat 16 of them.
//
// The limit is the awake ping-pong: neither end sleeps between bytes. Its PC end polls; its
// other end either blocks (as a harness driven by the socket reads) or polls too; the faster
// of the two on each pair of processors is the limit. of_round_trip_limit = 16 x that round
// trip / time per byte with the calculator's end awake (polling while the lines move, as an
// emulator that runs all the time does), goal at least 0.9. With the calculator's end asleep
// in blocking reads, every round trip also pays the kernel's wake-up of that end, which no PC
// end can save: asleep_of_polling_round_trip holds it against the ping-pong of its own shape
// (the PC's end polls, the other blocks), asleep_of_round_trip_limit against the limit. The
// round trip with both ends blocking is shown beside them.
//
// Under a hypervisor the round trip depends on which two processors the ends run on (here
// 3.5 us on some pairs and 9 us on others, and which pairs are fast changes from minute to
// minute), far more than on anything either end does. So every figure is timed with the two
// ends pinned to one pair of the processors the benchmark may use, the ping-pongs and the
// cable back to back on that pair, over every pair; the ratio is the median of the pairs'.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "link/packets.h"
#include "link_bench.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

enum class Ends { PcPolls, BothPoll, BothBlock };

// At most this many of the allowed processors are paired (4 give 6 pairs).
constexpr int kMaxCpus = 4;

void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Receives one byte, spinning on a non-blocking read when polling.
bool RecvOne(int fd, unsigned char& b, bool polling) {
    ssize_t n;
    do {
        n = recv(fd, &b, 1, polling ? MSG_DONTWAIT : 0);
    } while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    return n == 1;
}

// Seconds per round trip of one byte between two threads, the PC's end on pcCpu, the echoing
// end on peerCpu (a thread takes its creator's processors).
double PingPongSeconds(int trips, Ends ends, int pcCpu, int peerCpu) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    const bool pcPolls = ends != Ends::BothBlock;
    const bool peerPolls = ends == Ends::BothPoll;
    PinTo(peerCpu);
    std::thread echo([fd = fds[1], trips, peerPolls] {
        unsigned char b = 0;
        for (int i = 0; i < trips; ++i) {
            if (!RecvOne(fd, b, peerPolls) || send(fd, &b, 1, MSG_NOSIGNAL) != 1) return;
        }
    });
    PinTo(pcCpu);
    const auto start = Clock::now();
    unsigned char b = 3;
    int done = 0;
    for (; done < trips; ++done) {
        if (send(fds[0], &b, 1, MSG_NOSIGNAL) != 1 || !RecvOne(fds[0], b, pcPolls)) break;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (done < trips) shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
    return done == trips ? seconds / trips : -1;
}

// Seconds per byte sent over the socket cable, the PC's end on pcCpu, the calculator's on
// peerCpu; -1 when they did not all arrive.
double SocketByteSeconds(int bytes, int pcCpu, int peerCpu, CalculatorEnd end) {
    PinTo(peerCpu); // the calculator's thread is started before configure runs
    return SocketSendSeconds<BenchLink>(
        bytes,
        [pcCpu](BenchLink& link) {
            PinTo(pcCpu);
            link.host.pumpInterval = std::chrono::milliseconds{100};
        },
        end);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SocketCableAgainstRoundTrip(benchmark::State& state) {
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(cpus.size()) < kMaxCpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        for (std::size_t j = i + 1; j < cpus.size(); ++j)
            pairs.emplace_back(cpus[i], cpus[j]);
    }
    if (pairs.empty()) pairs.emplace_back(cpus.at(0), cpus.at(0));

    std::vector<double> polling, bothPolling, blocking, awakeByte, asleepByte;
    std::vector<double> ratio, asleepRatio, asleepPollingRatio;
    bool failed = false;
    for (auto _ : state) {
        for (const auto& [pc, peer] : pairs) {
            const double p = PingPongSeconds(4000, Ends::PcPolls, pc, peer);
            const double a = PingPongSeconds(4000, Ends::BothPoll, pc, peer);
            const double b = PingPongSeconds(4000, Ends::BothBlock, pc, peer);
            const double awake = SocketByteSeconds(500, pc, peer, CalculatorEnd::Awake);
            const double asleep = SocketByteSeconds(500, pc, peer, CalculatorEnd::Asleep);
            if (p < 0 || a < 0 || b < 0 || awake < 0 || asleep < 0) {
                failed = true;
                break;
            }
            polling.push_back(p);
            bothPolling.push_back(a);
            blocking.push_back(b);
            awakeByte.push_back(awake);
            asleepByte.push_back(asleep);
            ratio.push_back(16 * std::min(p, a) / awake);
            asleepRatio.push_back(16 * std::min(p, a) / asleep);
            asleepPollingRatio.push_back(16 * p / asleep);
        }
        if (failed) break;
    }
    sched_setaffinity(0, sizeof allowed, &allowed);
    if (failed) {
        state.SkipWithError("the socket exchange failed");
        return;
    }
    const double byteSeconds = Median(awakeByte);
    state.counters["pairs_of_cpus"] = static_cast<double>(pairs.size());
    state.counters["round_trip_us"] = Median(polling) * 1e6;
    state.counters["both_polling_round_trip_us"] = Median(bothPolling) * 1e6;
    state.counters["blocking_round_trip_us"] = Median(blocking) * 1e6;
    state.counters["per_byte_us"] = byteSeconds * 1e6;
    state.counters["bytes_per_s"] = 1 / byteSeconds;
    state.counters["of_round_trip_limit"] = Median(ratio);
    state.counters["of_round_trip_limit_worst"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["asleep_per_byte_us"] = Median(asleepByte) * 1e6;
    state.counters["asleep_of_round_trip_limit"] = Median(asleepRatio);
    state.counters["asleep_of_polling_round_trip"] = Median(asleepPollingRatio);
}
BENCHMARK(BM_SocketCableAgainstRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
