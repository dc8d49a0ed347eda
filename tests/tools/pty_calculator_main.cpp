// SPDX-License-Identifier: GPL-3.0-or-later
// quenbix-pty-calc: a virtual calculator at the far end of a gray cable on a pseudo-terminal,
// for the command-line tool's tests. It writes the terminal's device path to PATHFILE, serves
// until SIGTERM or SIGINT, then writes what the calculator holds into DUMPDIR.
//
//   quenbix-pty-calc MODEL PATHFILE DUMPDIR [--send] [--silent] [FILE...]
//
// FILE... are loaded into its memory; --send starts a transmission of all of them at once, as
// the user would from the link menu (for receive and receive-group); --silent holds the
// terminal open and never answers (a gray cable with no calculator at its end).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/pty_calculator.h"
#include "vcalc/virtual_calculator.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quenbix;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MODEL PATHFILE DUMPDIR [--send] [FILE...]\n", argv[0]);
        return 2;
    }
    const auto model = vcalc::ParseModel(argv[1]);
    if (!model) {
        std::fprintf(stderr, "unknown model %s\n", argv[1]);
        return 2;
    }
    vcalc::VirtualCalculator calc(*model);
    bool send = false;
    bool silent = false;
    for (int i = 4; i < argc; ++i) {
        std::string error;
        if (std::string(argv[i]) == "--send") {
            send = true;
        } else if (std::string(argv[i]) == "--silent") {
            silent = true;
        } else if (!calc.LoadFile(argv[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (send) calc.SendVariables();

    test::PtyCalculator far(calc);
    if (!far.Error().empty()) {
        std::fprintf(stderr, "%s\n", far.Error().c_str());
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    {
        const std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream(tmp) << far.DevicePath() << "\n";
        std::filesystem::rename(tmp, argv[2]);
    }
    if (silent) {
        while (!g_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        far.Serve(g_stop);
    }

    std::error_code ec;
    std::filesystem::create_directories(argv[3], ec);
    std::string error;
    calc.DumpTo(argv[3], error);
    for (const std::string& e : calc.ProtocolErrors())
        std::fprintf(stderr, "protocol error: %s\n", e.c_str());
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return calc.ProtocolErrors().empty() ? 0 : 1;
}
