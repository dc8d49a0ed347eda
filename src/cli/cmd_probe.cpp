// SPDX-License-Identifier: GPL-3.0-or-later
// probe: is a calculator answering on the cable, and which one?
#include <cstdio>
#include <string>
#include <vector>

#include "cables/probe.h"
#include "cli/class_identity.h"
#include "cli/class_report.h"
#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "cli/watched_port.h"
#include "files/json_text.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "transfer/requests.h"
#include "transfer/usb_transfers.h"
#include "vcalc/virtual_calculator.h"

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

// What the probe found: one verdict, said in lines, or as one JSON document with --json.
struct ProbeOutcome {
    std::string verdict; // ProbeVerdictName's, or "calculator-ready" / "calculator-busy"
    std::string model;   // the model that answered, when it told
    std::string version; // its version, when it told
    std::vector<std::string> lines;
    int code = 1;
};

void Say(ProbeOutcome& out, std::string line) {
    out.lines.push_back(std::move(line));
}

// The TI-83 Plus and TI-89/92 families answer a ready check and (the TI-89/92 family from its
// 2.x operating systems) a version request, whose answer names the model: the model label
// shows it from then on. False when nothing answered (the lines are probed then).
bool AskForVersion(CommandContext& ctx, ProbeOutcome& out) {
    const RequestOptions wait = RequestWait(ctx.options);
    ReadyInfo ready;
    RequestResult r = RequestResult::Failed;
    RunBusy(ctx, [&] { r = ReadyCheck(ctx.s, ctx.host, ready, wait); });
    if (ctx.host.Stopped() || Interrupted()) {
        out.code = 130;
        return true;
    }
    if (r != RequestResult::Done) return false;
    const char* model = ModelOfId(ready.machineId);
    out.verdict = ready.ready ? "calculator-ready" : "calculator-busy";
    out.model = model;
    out.code = 0;
    Say(out, std::string("A ") + model +
                 " answered the ready check: " + (ready.ready ? "ready" : "busy") + ".");
    if (ready.machineId == 0x89) {
        Say(out, "The TI-92 tells no version over the link.");
        return true;
    }
    CalcVersion v;
    RunBusy(ctx, [&] { r = RequestVersion(ctx.s, ctx.host, v, wait); });
    if (ctx.host.Stopped() || Interrupted()) {
        out.code = 130;
    } else if (r == RequestResult::Done) {
        out.model = VersionModelText(v);
        out.version = v.Text();
        Say(out, VersionModelText(v) + ": " + v.Text() + ".");
        if (const auto named = ModelFromVersion(v)) {
            SetCalcModel(ctx.s, *named);
            ShowCalcType(ctx.s, ctx.host);
        }
    } else if (r == RequestResult::NoAnswer && SpecOf(ctx.s.CalcModel).family == Family::Ti83Plus) {
        Say(out, "It told no version.");
    } else if (r == RequestResult::NoAnswer) {
        Say(out, "It told no version (operating systems before 2.x answer no version request).");
    } else {
        out.code = 1; // it answered, and the answer was damaged or out of turn (said)
    }
    return true;
}

// A calculator on its own USB port tells its model, OS and memory in its parameters.
ProbeOutcome ProbeUsb(CommandContext& ctx) {
    ProbeOutcome out;
    UsbTarget target = UsbTargetOf(ctx.s, RequestWait(ctx.options).answerWait);
    dusb::UsbCalcInfo info;
    RequestResult r = RequestResult::Failed;
    RunBusy(ctx, [&] { r = UsbIdentify(ctx.s, ctx.host, target, info); });
    if (ctx.host.Stopped() || Interrupted()) {
        out.code = 130;
        return out;
    }
    if (r != RequestResult::Done) {
        out.verdict = r == RequestResult::NoAnswer ? "no-calculator" : "cable-failed";
        return out;
    }
    out.verdict = "calculator-ready";
    out.model = info.model ? dusb::UsbSpecOf(*info.model).title
                           : "calculator (\"" + info.productName + "\")";
    out.version = info.osVersion;
    if (info.model) SetCalcModel(ctx.s, ModelOf(*info.model));
    Say(out, "A " + out.model + " answered on " + ctx.s.Usb->Name() + ".");
    if (!info.productName.empty()) Say(out, "Product name: " + info.productName);
    if (!info.osVersion.empty()) Say(out, "OS version: " + info.osVersion);
    if (info.freeRam) Say(out, "Free RAM: " + std::to_string(*info.freeRam) + " bytes");
    if (info.freeArchive) Say(out, "Free archive: " + std::to_string(*info.freeArchive) + " bytes");
    if (info.batteryGood)
        Say(out, std::string("Batteries: ") + (*info.batteryGood ? "good" : "low"));
    out.code = 0;
    return out;
}

ProbeOutcome Probe(CommandContext& ctx) {
    if (ctx.s.Usb) return ProbeUsb(ctx);
    ProbeOutcome out;
    ApplyModel(ctx);
    const bool askedReady = ctx.s.CalcFamily != Family::Ti8x;
    // The ready check goes to a calculator that may be of another family: what the virtual
    // calculator says of packets it does not take is then the answer, not a fault of ours.
    const std::size_t vcalcErrorsBefore = ctx.vcalc ? ctx.vcalc->ProtocolErrors().size() : 0;
    if (askedReady && AskForVersion(ctx, out)) return out;
    if (askedReady && ctx.vcalc)
        ctx.vcalcErrorsExpected = ctx.vcalc->ProtocolErrors().size() - vcalcErrorsBefore;
    auto* watched = dynamic_cast<WatchedBytes*>(ctx.s.Bytes);
    const ProbeReport report = ctx.s.Bytes
                                   ? ProbeByteCable(watched ? watched->Inner() : *ctx.s.Bytes)
                                   : ProbeCable(*ctx.s.Port, ctx.s.OutPort, ctx.s.InPort);
    out.verdict = ProbeVerdictName(report.verdict);
    Say(out, report.text);
    const bool answered = report.verdict == ProbeVerdict::CalculatorIdle;
    out.code = answered || report.verdict == ProbeVerdict::CableFound ? 0 : 1;
    if (answered && askedReady) {
        // Something answers on the lines, but not to the ready check that the model given
        // answers: the model given is not the one on the cable.
        Say(out, "It did not answer the ready check of the " + ModelTitle(ctx.s) +
                     " chosen (--model or the settings' calc_type): it is another model. A TI-82, "
                     "TI-83, TI-85 or TI-86 answers no ready check; name it with --model (ti82, "
                     "ti83, ti85, ti86).");
    } else if (askedReady && report.verdict == ProbeVerdict::CableFound) {
        Say(out, "No calculator answered the ready check of the " + ModelTitle(ctx.s) +
                     " chosen: check that it is on and plugged in, or name another model with "
                     "--model.");
    } else if (answered) {
        Say(out,
            "The " + ModelTitle(ctx.s) + " tells neither its model nor its version over the link.");
    }
    return out;
}

void PrintJson(const ProbeOutcome& out) {
    using files::JsonString;
    std::string doc = "{\"verdict\": " + JsonString(out.verdict);
    doc += ", \"answered\": ";
    doc += out.code == 0 && out.verdict != "cable-found" ? "true" : "false";
    doc += ", \"model_name\": " + (out.model.empty() ? std::string("null") : JsonString(out.model));
    doc +=
        ", \"version\": " + (out.version.empty() ? std::string("null") : JsonString(out.version));
    doc += ", \"messages\": [";
    for (std::size_t i = 0; i < out.lines.size(); ++i)
        doc += (i ? ", " : "") + JsonString(out.lines[i]);
    doc += "]}\n";
    std::fputs(doc.c_str(), stdout);
}

int RunProbe(CommandContext& ctx) {
    const ProbeOutcome out = Probe(ctx);
    if (out.code == 130) return StoppedExitCode();
    if (InClassSet())
        TellProbedId(ctx, out.verdict == "calculator-ready" || out.verdict == "calculator-busy");
    if (ctx.options.json) {
        PrintJson(out);
    } else {
        for (const std::string& line : out.lines)
            std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return out.code;
}

const OptionSpec kProbeOptions[] = {
    {"--json", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.json = true;
         return true;
     }},
    {"--model", true, SetModelOption},
};

} // namespace

extern const CommandInfo kProbeCommand = {
    "probe",
    "probe [--json] [--model MODEL]",
    "Tell whether a calculator answers on the cable, and which one.",
    R"(A TI-83 Plus, TI-84 Plus, TI-89, TI-89 Titanium, TI-92, TI-92 Plus or Voyage 200 (the
settings' calc_type and calc_model, or --model) is asked the ready check and its version:
the answer names the model (TI-84 Plus SE, Voyage 200 ...) and gives OS, boot code, hardware
and batteries (the TI-89 family from its 2.x operating systems). Otherwise, or when nothing answers, the cable's lines are watched;
prints what it found and what to check. Exit code 0 when a calculator answered, 1 otherwise.
A gray cable or a SilverLink does the handshake itself: when no calculator answers the ready
check, the probe tells whether the cable answers (exit code 0 when it does).

Options:
  --json          one JSON document on stdout: the verdict ("calculator-idle", "no-permission",
                  ...), whether a calculator answered, its model and version when it told them,
                  and the lines the text gives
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
