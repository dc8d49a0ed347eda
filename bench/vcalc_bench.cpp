// SPDX-License-Identifier: GPL-3.0-or-later
// A whole exchange over the virtual line at Speed 0: the PC sends a few hundred kilobytes of
// variables to the virtual calculator, which then sends them all back in one transmission.
// The figure to watch is the time of one iteration (well under a second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cables/virtual_line.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "link/wire.h"
#include "quiet_host.h"
#include "vcalc/virtual_calculator.h"

namespace {

using namespace quenbix;

using bench::QuietHost;

// Counts the PC's port accesses on their way to the calculator.
struct CountingPeer : LinePeer {
    explicit CountingPeer(LinePeer& p) : peer(p) {}
    std::uint8_t Step(std::uint8_t pc) override {
        ++accesses;
        return peer.Step(pc);
    }
    LinePeer& peer;
    std::int64_t accesses = 0;
};

constexpr int kVariables = 8;
constexpr std::size_t kVariableBytes = 40000; // 8 x 40,000 = 320,000 bytes each way

void SendPacket(LinkState& s, LinkHost& host, std::uint8_t cmd,
                const std::vector<std::uint8_t>& data) {
    std::memcpy(s.TransferBuf.data() + 2, data.data(), data.size());
    FrameTransferBuf(s, static_cast<std::uint16_t>(data.size()));
    SendTransferBuf(s, host, cmd, static_cast<std::uint16_t>(data.size()), false);
}

void Skip(LinkState& s, LinkHost& host, bool withData) {
    GetBlock(s, host, s.HeaderBuf, 4, false);
    if (!withData) return;
    const std::int32_t length = s.HeaderBuf[2] | (s.HeaderBuf[3] << 8);
    GetBlock(s, host, s.TransferBuf.data(), length + 2, false);
}

void BM_WholeExchangeTi85(benchmark::State& state) {
    const vcalc::Model model = vcalc::Model::Ti85;
    std::vector<std::uint8_t> data(kVariableBytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31);
    std::size_t bytes = 0;
    std::int64_t accesses = 0;
    for (auto _ : state) {
        vcalc::VirtualCalculator calc(model);
        CountingPeer counter(calc);
        VirtualLine line(&counter);
        LinkState s;
        QuietHost host;
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        SetCalcModel(s, model);
        // PC to calculator.
        for (int v = 0; v < kVariables; ++v) {
            const std::string name{'V', static_cast<char>('0' + v)};
            SendPacket(s, host, CmdVar, vcalc::BuildVarHeader(model, kVariableBytes, 0, name));
            Skip(s, host, false);
            Skip(s, host, false);
            SendAck(s, host);
            SendPacket(s, host, CmdData, data);
            Skip(s, host, false);
        }
        SendEot(s, host);
        // Calculator to PC, all in one transmission.
        calc.SendVariables();
        for (int v = 0; v < kVariables; ++v) {
            Skip(s, host, true);
            SendAck(s, host);
            for (std::uint8_t b : {s.CalcType, CmdCts, std::uint8_t{0}, std::uint8_t{0}})
                SendByte(s, host, b);
            Skip(s, host, false);
            Skip(s, host, true);
            SendAck(s, host);
        }
        Skip(s, host, false);
        SendAck(s, host);
        if (!calc.Idle() || calc.Memory().size() != kVariables || !s.Transferring) {
            state.SkipWithError("the exchange did not complete");
            break;
        }
        bytes += 2 * kVariables * kVariableBytes;
        accesses += counter.accesses;
    }
    state.counters["accesses"] =
        benchmark::Counter(static_cast<double>(accesses), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WholeExchangeTi85)->Unit(benchmark::kMillisecond);

} // namespace
