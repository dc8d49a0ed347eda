// SPDX-License-Identifier: GPL-3.0-or-later
// probe: is a calculator answering on the cable, and which one?
#include <cstdio>

#include "cables/probe.h"
#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "cli/watched_port.h"
#include "link/link_state.h"
#include "transfer/requests.h"
#include "transfer/usb_transfers.h"

namespace quenbix::cli {
namespace {

const char* ModelOfId(std::uint8_t id) {
    switch (id) {
    case 0x98:
        return "TI-89";
    case 0x88:
        return "TI-92 Plus";
    case 0x89:
        return "TI-92";
    default:
        return "TI-89/92 family calculator";
    }
}

// The TI-89/92 family answers a ready check and, from its 2.x operating systems, a version
// request. Returns -1 when nothing answered (the lines are probed then), else the exit code.
int AskTi89Family(CommandContext& ctx) {
    const RequestOptions wait = RequestWait(ctx.options);
    ReadyInfo ready;
    RequestResult r = RequestResult::Failed;
    RunBusy(ctx, [&] { r = ReadyCheck(ctx.s, ctx.host, ready, wait); });
    if (ctx.host.Stopped() || Interrupted()) return 130;
    if (r != RequestResult::Done) return -1;
    const char* model = ModelOfId(ready.machineId);
    std::printf("A %s answered the ready check: %s.\n", model, ready.ready ? "ready" : "busy");
    if (ready.machineId == 0x89) {
        std::printf("The TI-92 tells no version over the link.\n");
        return 0;
    }
    CalcVersion v;
    RunBusy(ctx, [&] { r = RequestVersion(ctx.s, ctx.host, v, wait); });
    if (ctx.host.Stopped() || Interrupted()) return 130;
    if (r == RequestResult::Done) {
        std::printf("%s: %s.\n", model, v.Text().c_str());
    } else if (r == RequestResult::NoAnswer) {
        std::printf("It told no version (operating systems before 2.x answer no version "
                    "request).\n");
    } else {
        return 1; // it answered, and the answer was damaged or out of turn (said)
    }
    return 0;
}

// A calculator on its own USB port tells its model, OS and memory in its parameters.
int ProbeUsb(CommandContext& ctx) {
    UsbTarget target = UsbTargetOf(ctx.s, RequestWait(ctx.options).answerWait);
    dusb::UsbCalcInfo info;
    RequestResult r = RequestResult::Failed;
    RunBusy(ctx, [&] { r = UsbIdentify(ctx.s, ctx.host, target, info); });
    if (ctx.host.Stopped() || Interrupted()) return 130;
    if (r != RequestResult::Done) return 1;
    const std::string model = info.model ? dusb::UsbSpecOf(*info.model).title
                                         : "calculator (\"" + info.productName + "\")";
    std::printf("A %s answered on %s.\n", model.c_str(), ctx.s.Usb->Name().c_str());
    if (!info.productName.empty()) std::printf("Product name: %s\n", info.productName.c_str());
    if (!info.osVersion.empty()) std::printf("OS version: %s\n", info.osVersion.c_str());
    if (info.freeRam)
        std::printf("Free RAM: %llu bytes\n", static_cast<unsigned long long>(*info.freeRam));
    if (info.freeArchive)
        std::printf("Free archive: %llu bytes\n",
                    static_cast<unsigned long long>(*info.freeArchive));
    if (info.batteryGood) std::printf("Batteries: %s\n", *info.batteryGood ? "good" : "low");
    return 0;
}

int RunProbe(CommandContext& ctx) {
    if (ctx.s.Usb) return ProbeUsb(ctx);
    ApplyModel(ctx);
    if (ctx.s.CalcFamily == Family::Ti89) {
        const int code = AskTi89Family(ctx);
        std::fflush(stdout);
        if (code >= 0) return code;
        std::printf("No answer to the ready check; probing the cable instead.\n");
    }
    auto* watched = dynamic_cast<WatchedBytes*>(ctx.s.Bytes);
    const ProbeReport report = ctx.s.Bytes
                                   ? ProbeByteCable(watched ? watched->Inner() : *ctx.s.Bytes)
                                   : ProbeCable(*ctx.s.Port, ctx.s.OutPort, ctx.s.InPort);
    std::printf("%s\n", report.text.c_str());
    if (report.verdict == ProbeVerdict::CalculatorIdle && ctx.s.CalcFamily != Family::Ti89)
        std::printf("The %s tells neither its model nor its version over the link.\n",
                    ModelTitle(ctx.s.CalcType).c_str());
    return report.verdict == ProbeVerdict::CalculatorIdle ||
                   report.verdict == ProbeVerdict::CableFound
               ? 0
               : 1;
}

const OptionSpec kProbeOptions[] = {
    {"--model", true, SetModelOption},
};

} // namespace

extern const CommandInfo kProbeCommand = {
    "probe",
    "probe [--model MODEL]",
    "Tell whether a calculator answers on the cable, and which one.",
    R"(A TI-89, TI-92 or TI-92 Plus (the settings' calc_type, or --model) is asked the ready
check: it says which model it is, and from its 2.x operating systems its version (OS, boot
code, hardware, batteries). Otherwise, or when nothing answers, the cable's lines are watched;
prints what it found and what to check. Exit code 0 when a calculator answered, 1 otherwise.
A gray cable or a SilverLink does the handshake itself: when no calculator answers the ready
check, the probe tells whether the cable answers (exit code 0 when it does).

Options:
  --model MODEL   the calculator expected on the cable

Example:
  quenbix-cli --device /dev/ttyUSB0 probe
  quenbix-cli --device /dev/ttyUSB0 probe --model ti89
)",
    kProbeOptions,
    0,
    0,
    true,
    RunProbe,
};

} // namespace quenbix::cli
