// SPDX-License-Identifier: GPL-3.0-or-later
// (5) The socket cable against its round-trip limit: bytes sent with SendBlock at Speed 0 to a
// calculator's end in a thread (blocking reads, a LineEndpoint), beside a ping-pong of single
// bytes between two threads over a Unix socket pair, measured in the same run, its two ends
// reading as the cable's do: the PC's end polls without blocking while a handshake is under
// way, the other end blocks. A bit takes two round trips (pull and answer, release and
// release), so a byte cannot beat 16 of them; of_round_trip_limit = 16 x round trip / time per
// byte, goal at least 0.9. The round trip with both ends blocking is shown beside it.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "link/packets.h"
#include "link_bench.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

// Seconds per round trip of one byte between two threads; the echoing end reads blocking, the
// other polls (spins on a non-blocking read) or blocks.
double PingPongSeconds(int trips, bool polling) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    std::thread echo([fd = fds[1], trips] {
        unsigned char b = 0;
        for (int i = 0; i < trips; ++i) {
            if (recv(fd, &b, 1, 0) != 1 || send(fd, &b, 1, MSG_NOSIGNAL) != 1) return;
        }
    });
    const auto start = Clock::now();
    unsigned char b = 3;
    int done = 0;
    for (; done < trips; ++done) {
        if (send(fds[0], &b, 1, MSG_NOSIGNAL) != 1) break;
        ssize_t n;
        do {
            n = recv(fds[0], &b, 1, polling ? MSG_DONTWAIT : 0);
        } while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        if (n != 1) break;
    }
    const double seconds = Seconds(Clock::now() - start);
    echo.join();
    close(fds[0]);
    close(fds[1]);
    return done == trips ? seconds / trips : -1;
}

// Seconds per byte sent over the socket cable, or -1 when they did not all arrive.
double SocketByteSeconds(int bytes) {
    return SocketSendSeconds<BenchLink>(
        bytes, [](BenchLink& link) { link.host.pumpInterval = std::chrono::milliseconds{100}; });
}

void BM_SocketCableAgainstRoundTrip(benchmark::State& state) {
    double roundTrip = 0, blockingRoundTrip = 0, perByte = 0;
    for (auto _ : state) {
        roundTrip = PingPongSeconds(20000, true);
        blockingRoundTrip = PingPongSeconds(20000, false);
        perByte = SocketByteSeconds(2000);
        if (roundTrip < 0 || blockingRoundTrip < 0 || perByte < 0) {
            state.SkipWithError("the socket exchange failed");
            return;
        }
    }
    state.counters["round_trip_us"] = roundTrip * 1e6;
    state.counters["blocking_round_trip_us"] = blockingRoundTrip * 1e6;
    state.counters["per_byte_us"] = perByte * 1e6;
    state.counters["bytes_per_s"] = 1 / perByte;
    state.counters["round_trips_per_byte"] = perByte / roundTrip;
    state.counters["of_round_trip_limit"] = 16 * roundTrip / perByte;
}
BENCHMARK(BM_SocketCableAgainstRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
