// SPDX-License-Identifier: GPL-3.0-or-later
// (6) A 60 KB TI-89 variable sent over the SilverLink code, with a fake of its libusb calls and
// the virtual calculator behind the cable: the bulk transfers it takes, a byte a write (as the
// link drove byte cables before) and in whole 32-byte packets. On a real full-speed bus each
// bulk transfer costs about a millisecond, so the count, not the in-process time, sets the
// speed there; bulk_out and bulk_in are per send.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../tests/cables/fake_usb.h"
#include "../tests/support/one_byte_a_write.h"
#include "bench_support.h"
#include "cables/silverlink.h"
#include "cables/virtual_byte_cable.h"
#include "link/link_state.h"
#include "quiet_host.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace {

using namespace quenbix;
using bench::Clock;

void BM_SilverLinkSend(benchmark::State& state) {
    const bool oneByte = state.range(0) == 0;
    state.SetLabel(oneByte ? "ti89_60KB_send_a_byte_a_write" : "ti89_60KB_send_in_32_byte_packets");
    bench::ScratchDir dir;
    const std::string file = dir / "big.89s";
    bench::WriteTi89Variable(file, 60000);
    long out = 0, in = 0, sends = 0;
    for (auto _ : state) {
        vcalc::VirtualCalculator calc(vcalc::Model::Ti89);
        VirtualByteCable far(calc, "far");
        test::FakeUsb usb;
        usb.devices = {UsbDevice{1, "4", SilverLink::kVendor, SilverLink::kProduct}};
        CableOpenResult r = SilverLink::Open(usb, "");
        if (!r.bytes) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        usb.far = &far;
        usb.Take();
        test::OneByteAWrite slow(*r.bytes);
        LinkState s;
        bench::QuietHost host;
        s.Bytes = oneByte ? static_cast<ByteCable*>(&slow) : r.bytes.get();
        SetCalcType(s, kTi89);
        std::snprintf(s.FileName, sizeof s.FileName, "%s", file.c_str());
        s.PartCount = 1;
        s.Transferring = 1;
        SendFile(s, host);
        EndOfBatch(s, host, EndRule::SingleFile);
        if (calc.Memory().empty() || !calc.ProtocolErrors().empty()) {
            state.SkipWithError("the send did not complete");
            return;
        }
        for (const std::string& call : usb.calls) {
            if (call.rfind("out ", 0) == 0) ++out;
            if (call.rfind("in ", 0) == 0) ++in;
        }
        ++sends;
    }
    if (sends == 0) return;
    state.counters["bulk_out"] = static_cast<double>(out) / static_cast<double>(sends);
    state.counters["bulk_in"] = static_cast<double>(in) / static_cast<double>(sends);
}
BENCHMARK(BM_SilverLinkSend)->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
