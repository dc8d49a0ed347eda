// SPDX-License-Identifier: GPL-3.0-or-later
// probe: is a calculator answering on the cable, and which one?
#include <cstdio>

#include "cables/probe.h"
#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "cli/watched_port.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "transfer/requests.h"

namespace quenbix::cli {
namespace {

// What the machine ID of a ready answer tells: the ID is shared within a pair of models.
const char* ModelOfId(std::uint8_t id) {
    switch (id) {
    case 0x98:
        return "TI-89 or TI-89 Titanium";
    case 0x88:
        return "TI-92 Plus or Voyage 200";
    case 0x89:
        return "TI-92";
    case 0x73:
        return "TI-83 Plus or TI-84 Plus family calculator";
    default:
        return "calculator";
    }
}

// The TI-83 Plus and TI-89/92 families answer a ready check and (the TI-89/92 family from its
// 2.x operating systems) a version request, whose answer names the model: the model label
// shows it from then on. Returns -1 when nothing answered (the lines are probed then), else
// the exit code.
int AskForVersion(CommandContext& ctx) {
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
        std::printf("%s: %s.\n", VersionModelText(v).c_str(), v.Text().c_str());
        if (const auto named = ModelFromVersion(v)) {
            SetCalcModel(ctx.s, *named);
            ShowCalcType(ctx.s, ctx.host);
        }
    } else if (r == RequestResult::NoAnswer && SpecOf(ctx.s.CalcModel).family == Family::Ti83Plus) {
        std::printf("It told no version.\n");
    } else if (r == RequestResult::NoAnswer) {
        std::printf("It told no version (operating systems before 2.x answer no version "
                    "request).\n");
    } else {
        return 1; // it answered, and the answer was damaged or out of turn (said)
    }
    return 0;
}

int RunProbe(CommandContext& ctx) {
    ApplyModel(ctx);
    if (ctx.s.CalcFamily != Family::Ti8x) {
        const int code = AskForVersion(ctx);
        std::fflush(stdout);
        if (code >= 0) return code;
        std::printf("No answer to the ready check; probing the cable instead.\n");
    }
    auto* watched = dynamic_cast<WatchedBytes*>(ctx.s.Bytes);
    const ProbeReport report = ctx.s.Bytes
                                   ? ProbeByteCable(watched ? watched->Inner() : *ctx.s.Bytes)
                                   : ProbeCable(*ctx.s.Port, ctx.s.OutPort, ctx.s.InPort);
    std::printf("%s\n", report.text.c_str());
    if (report.verdict == ProbeVerdict::CalculatorIdle && ctx.s.CalcFamily == Family::Ti8x)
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
    R"(A TI-83 Plus, TI-84 Plus, TI-89, TI-89 Titanium, TI-92, TI-92 Plus or Voyage 200 (the
settings' calc_type and calc_model, or --model) is asked the ready check and its version:
the answer names the model (TI-84 Plus SE, Voyage 200 ...) and gives OS, boot code, hardware
and batteries (the TI-89 family from its 2.x operating systems). Otherwise, or when nothing answers, the cable's lines are watched;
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
