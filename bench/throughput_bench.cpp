// SPDX-License-Identifier: GPL-3.0-or-later
// (1) Throughput on the virtual cable at Speed 0: the same exchange through quenbix-cli (a whole
// process: start, load, transfer, write) and in process (the transfer calls alone), side by
// side in one run, for a 60 KB TI-89 variable and a 30 KB TI-85 group, sent and received.
// The ratio cli_over_inprocess is the CLI's time over the in-process time (goal: at most 1.25);
// cli_MBps for the 60 KB variable has a goal of at least 1 MB/s.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "quiet_host.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace {

using namespace quenbix;
using bench::Clock;

// Says yes to replacing a file and names the group file.
class AnsweringHost : public bench::QuietHost {
  public:
    MsgAnswer MessageBox(std::string_view, std::string_view, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    PromptResult PromptSaveName(const SavePrompt&, std::string& name, long&) override {
        name = groupName;
        return PromptResult::Chosen;
    }
    void FileSaved(const std::string&) override { ++saved; }
    std::string groupName;
    int saved = 0;
};

struct Case {
    const char* name;
    vcalc::Model model;
    const char* cable; // --cable
    bool group;
    bool send; // else receive
    std::size_t dataBytes;
};

constexpr Case kCases[] = {
    {"ti89_60KB_variable_send", vcalc::Model::Ti89, "virtual:ti89", false, true, 60000},
    {"ti89_60KB_variable_receive", vcalc::Model::Ti89, "virtual:ti89", false, false, 60000},
    {"ti85_30KB_group_send", vcalc::Model::Ti85, "virtual:ti85", true, true, 30000},
    {"ti85_30KB_group_receive", vcalc::Model::Ti85, "virtual:ti85", true, false, 30000},
};

// The transfer in process; returns its seconds, or a negative value when it did not complete.
double InProcess(const Case& c, const std::string& file, const bench::ScratchDir& dir) {
    vcalc::VirtualCalculator calc(c.model);
    VirtualLine line(&calc);
    LinkState s;
    AnsweringHost host;
    s.Port = &line;
    s.Speed = 0;
    SetCalcModel(s, c.model);
    SelectPort(s);
    std::string error;
    if (!c.send && !calc.LoadFile(file, error)) return -1;
    host.groupName = dir / "back.85g";
    const auto start = Clock::now();
    s.Transferring = 1;
    if (c.send) {
        std::snprintf(s.FileName, sizeof s.FileName, "%s", file.c_str());
        s.PartCount = 1;
        SendFile(s, host);
        EndOfBatch(s, host, EndRule::SingleFile);
    } else {
        calc.SendVariables();
        if (c.group) {
            HandleReceiveGroup(s, host);
        } else {
            HandleReceive(s, host);
        }
    }
    const double seconds = bench::Seconds(Clock::now() - start);
    const bool done =
        c.send ? !calc.Memory().empty() && calc.ProtocolErrors().empty() : host.saved > 0;
    return done ? seconds : -1;
}

double ThroughCli(const Case& c, const std::string& file, const bench::ScratchDir& dir) {
    std::vector<std::string> args = {"--cable", c.cable, "--speed", "0", "--quiet"};
    if (c.send) {
        args.insert(args.end(), {"send", file});
    } else if (c.group) {
        args.insert(args.end(),
                    {"--vcalc-load", file, "receive-group", "--overwrite", dir / "back.85g"});
    } else {
        args.insert(args.end(),
                    {"--vcalc-load", file, "receive", "--dir", dir.path().string(), "--overwrite"});
    }
    double seconds = 0;
    return bench::RunCli(args, seconds) == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_VirtualThroughput(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    bench::ScratchDir dir;
    const std::string file = c.group ? dir / "group.85g" : dir / "big.89s";
    if (c.group) {
        bench::WriteTi85Group(file, 3, c.dataBytes / 3);
    } else {
        bench::WriteTi89Variable(file, c.dataBytes);
    }
    // Receives write into the working directory.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::vector<double> inProcess, cli;
    for (auto _ : state) {
        const double a = InProcess(c, file, dir);
        const double b = ThroughCli(c, file, dir);
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "the in-process transfer did not complete"
                                      : "quenbix-cli failed");
            break;
        }
        inProcess.push_back(a);
        cli.push_back(b);
    }
    std::filesystem::current_path(previous);
    if (inProcess.empty()) return;
    // Medians: a shared machine and the disk's sync now and then slow one run of either.
    const double a = Median(inProcess), b = Median(cli);
    const double bytes = static_cast<double>(c.dataBytes);
    state.counters["inprocess_MBps"] = bytes / a / 1e6;
    state.counters["cli_MBps"] = bytes / b / 1e6;
    state.counters["cli_over_inprocess"] = b / a;
}
BENCHMARK(BM_VirtualThroughput)->DenseRange(0, 3)->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace
