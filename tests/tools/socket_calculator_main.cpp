// SPDX-License-Identifier: GPL-3.0-or-later
// quenbix-socket-calc: a virtual calculator at the far end of a socket cable, as an outside
// program (an emulator) would be, for the command-line tool's tests and benchmarks. It listens
// at PATH, serves one connection by the socket cable protocol, and when the PC goes (or on
// SIGTERM) writes what it holds into DUMPDIR.
//
//   quenbix-socket-calc MODEL PATH DUMPDIR [--send] [--refuse CODE] [--never-answer]
//                       [--close-after N] [--freeze-after N] [--line-delay MICROSECONDS]
//                       [FILE...]
//
// FILE... are loaded first; --send starts a transmission of all it holds (for receive);
// --refuse refuses the variables sent (the next thousand) with the rejection code;
// --never-answer takes part in no handshake; --close-after closes the socket once that many line
// changes came from the PC (a cable pulled out in the middle of a transfer); --freeze-after
// stops answering then but keeps the socket open (a calculator that hangs); --line-delay holds
// each change of its own lines that long before it is sent, asleep, as a real calculator's slow
// link does (by default it answers at once).
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "vcalc/virtual_calculator.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) {
    g_stop = true;
}

constexpr const char* kUsage =
    "usage: %s MODEL PATH DUMPDIR [--send] [--refuse CODE] [--never-answer] [--close-after N]\n"
    "       [--freeze-after N] [--line-delay MICROSECONDS] [FILE...]\n"
    "A virtual calculator at the far end of a socket cable: listens at PATH, serves one\n"
    "connection, and writes what it holds into DUMPDIR when the PC goes (or on SIGTERM).\n"
    "  FILE...            loaded first\n"
    "  --send             starts a transmission of all it holds (for receive)\n"
    "  --refuse CODE      refuses the variables sent with this rejection code\n"
    "  --never-answer     takes part in no handshake\n"
    "  --close-after N    closes the socket after N line changes from the PC\n"
    "  --freeze-after N   stops answering after N line changes, the socket left open\n"
    "  --line-delay US    holds each change of its own lines US microseconds (asleep) before\n"
    "                     it is sent, as a real calculator's slow link does: a byte is 16 of\n"
    "                     its changes, so its link moves at most 1,000,000 / (16 * US) bytes a\n"
    "                     second, less by the socket's round trip and the sleep's own wake-up\n"
    "                     (on a loaded virtual machine 15 gave 0.7-0.9 KB/s, 65 about 0.45);\n"
    "                     0, the default, answers at once\n";

// Sleeps that long; a signal ends it early (the main loop then sees SIGTERM).
void Hold(long microseconds) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(microseconds / 1000000);
    ts.tv_nsec = (microseconds % 1000000) * 1000;
    nanosleep(&ts, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    using namespace quenbix;
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(kUsage, argv[0]);
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    const auto model = vcalc::ParseModel(argv[1]);
    if (!model) {
        std::fprintf(stderr, "unknown model %s\n", argv[1]);
        return 2;
    }
    vcalc::VirtualCalculator calc(*model);
    bool sendAll = false;
    long closeAfter = -1;
    long freezeAfter = -1;
    long lineDelay = 0; // microseconds
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        std::string error;
        if (a == "--send") {
            sendAll = true;
        } else if (a == "--refuse" && i + 1 < argc) {
            calc.RefuseNext(static_cast<std::uint8_t>(std::atoi(argv[++i])), 1000);
        } else if (a == "--never-answer") {
            calc.InjectFault(vcalc::Fault::NeverAnswer);
        } else if (a == "--freeze-after" && i + 1 < argc) {
            freezeAfter = std::atol(argv[++i]);
        } else if (a == "--close-after" && i + 1 < argc) {
            closeAfter = std::atol(argv[++i]);
        } else if (a == "--line-delay") {
            char* end = nullptr;
            const char* value = i + 1 < argc ? argv[++i] : "";
            lineDelay = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || lineDelay < 0 || lineDelay > 1000000) {
                std::fprintf(
                    stderr, "--line-delay takes microseconds from 0 to 1000000, not '%s'\n", value);
                return 2;
            }
        } else if (!calc.LoadFile(a, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (sendAll) calc.SendVariables();
    // The kernel lets a sleep run 50 µs late by default, nearly a whole hold: keep it exact.
    if (lineDelay > 0) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || std::strlen(argv[2]) >= sizeof address.sun_path) {
        std::fprintf(stderr, "cannot make a socket at %s\n", argv[2]);
        return 1;
    }
    std::strcpy(address.sun_path, argv[2]);
    unlink(argv[2]);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    int conn = -1;
    while (!g_stop && conn < 0) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::uint8_t pc = 3, sent = 3;
    long changes = 0;
    bool open = conn >= 0 && send(conn, &sent, 1, MSG_NOSIGNAL) == 1;
    // The calculator advances on each step, as on each access of the PC on a wire; here it is
    // stepped until it stays as it is, and each change it makes is sent, in order.
    const auto settle = [&] {
        for (int quiet = 0, steps = 0; quiet < 16 && steps < 100000; ++steps) {
            const auto now = static_cast<std::uint8_t>(calc.Step(pc) & 3);
            if (now == sent) {
                ++quiet;
                continue;
            }
            quiet = 0;
            sent = now;
            if (lineDelay > 0) Hold(lineDelay);
            if (send(conn, &now, 1, MSG_NOSIGNAL) != 1) return false;
        }
        return true;
    };
    const auto frozen = [&] { return freezeAfter >= 0 && changes >= freezeAfter; };
    while (open && !g_stop) {
        if (!frozen() && !settle()) break;
        pollfd p{conn, POLLIN, 0};
        // Its own transmissions and time-outs move on while the PC is quiet.
        if (poll(&p, 1, 5) <= 0) continue;
        unsigned char buf[256];
        const ssize_t n = recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && open && !frozen(); ++i) {
            pc = static_cast<std::uint8_t>(buf[i] & 3);
            ++changes;
            if (closeAfter >= 0 && changes >= closeAfter) {
                open = false;
                break;
            }
            if (!frozen() && !settle()) open = false;
        }
    }
    if (conn >= 0) close(conn);
    close(listener);
    unlink(argv[2]);
    calc.EndSession();
    std::error_code ec;
    std::filesystem::create_directories(argv[3], ec);
    std::string error;
    calc.DumpTo(argv[3], error);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return 0;
}
