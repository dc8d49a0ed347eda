// SPDX-License-Identifier: GPL-3.0-or-later
// quenbix-cli: the transfers of the desktop program from a terminal.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cables/cable_kinds.h"
#include "cli/cable_setup.h"
#include "cli/class_cables.h"
#include "cli/class_identity.h"
#include "cli/class_report.h"
#include "cli/class_set.h"
#include "cli/commands.h"
#include "cli/conversation.h"
#include "cli/options.h"
#include "cli/packet_trace.h"
#include "cli/terminal_host.h"
#include "cli/usb_trace.h"
#include "link/byte_cable.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/port.h"
#include "quenbix_version.h"
#include "settings/cable_setting.h"
#include "settings/settings_file.h"
#include "vcalc/virtual_calculator.h"

namespace {

using namespace quenbix;
using namespace quenbix::cli;

int Usage(const std::string& error) {
    std::fprintf(stderr, "quenbix-cli: %s\nTry 'quenbix-cli --help'.\n", error.c_str());
    return 2;
}

void ApplySettingsOptions(const CliOptions& o, LinkState& s) {
    if (o.port) s.PortNum = static_cast<std::int16_t>(*o.port);
    // The virtual calculator keeps up with any speed: no delay unless one is asked for.
    if (o.speed)
        s.Speed = static_cast<std::uint16_t>(*o.speed);
    else if (o.cable.rfind("virtual:", 0) == 0)
        s.Speed = 0;
    const auto flag = [](const std::optional<bool>& given, std::int16_t& member) {
        if (given) member = *given ? 1 : 0;
    };
    flag(o.invert, s.InvertLines);
    flag(o.ti86Backup4, s.Ti86Backup);
    flag(o.ti89Clip, s.Ti89ClipSS);
    flag(o.ti89NoFolder, s.Ti89SendFold);
    flag(o.ti89MenuOnly, s.Ti89MenuOnly);
    flag(o.ti89Save92, s.Ti89Save92);
    flag(o.ti89ToFolder, s.Ti89ToFold);
    if (o.ti89ToFolder.value_or(false)) {
        std::snprintf(s.Ti89Folder, sizeof s.Ti89Folder, "%s", o.ti89Folder.c_str());
    }
}

// The command on the one cable the options choose; a class set runs it once a calculator.
int RunOnOneCable(CliOptions& options, const CommandInfo& commandInfo) {
    const CommandInfo* command = &commandInfo;
    // A relative --vcalc-dump is where the command was started, whatever directory the command
    // works in (receive --dir).
    std::error_code ec;
    const std::filesystem::path dumpPath = options.vcalcDump.empty()
                                               ? std::filesystem::path()
                                               : std::filesystem::absolute(options.vcalcDump, ec);

    LinkState s;
    s.StopRequest = &StopRequest();
    s.StopFd = StopFd();
    const std::string settingsPath =
        options.settingsPath.empty() ? DefaultSettingsPath() : options.settingsPath;
    if (!options.settingsPath.empty() && !std::filesystem::exists(settingsPath, ec)) {
        std::fprintf(stderr, "Note: the settings file %s does not exist; the defaults are used.\n",
                     settingsPath.c_str());
    }
    const std::string warnings = LoadSettings(s, settingsPath);
    for (std::size_t at = 0; at < warnings.size();) {
        const std::size_t end = std::min(warnings.find('\n', at), warnings.size());
        std::fprintf(stderr, "Warning: %.*s\n", static_cast<int>(end - at), warnings.data() + at);
        at = end + 1;
    }
    // Without a cable on the command line, the one of the settings file, if it names one.
    bool cableFromSettings = false;
    if (!options.port && options.device.empty() && options.cable.empty()) {
        std::string warning;
        const std::string chosen = LoadCableSetting(settingsPath, warning);
        if (!warning.empty()) std::fprintf(stderr, "Warning: %s\n", warning.c_str());
        if (chosen.rfind("device:", 0) == 0)
            options.device = CableArgument(chosen);
        else
            options.cable = chosen;
        cableFromSettings = !chosen.empty();
    }
    ApplySettingsOptions(options, s);

    TerminalHost host(s, options);
    Meter meter(&host, TerminalHost::kMeterWidth);
    s.MeterCtl = &meter;
    PacketTrace trace(stderr);
    Conversation conversation(options.trace ? &trace : nullptr);
    s.Observer = &conversation;
    host.Listen(&conversation);

    OpenedCable cable;
    if (command->needsCable) {
        std::string error;
        if (!OpenCliCable(options, s, cable, error)) {
            // A cable the user did not type is traced to where it came from.
            if (cableFromSettings)
                error = "The settings file " + settingsPath + " gives cable=" +
                        (options.cable.empty() ? "device:" + options.device : options.cable) +
                        ": " + error;
            std::fprintf(stderr, "%s\n", error.c_str());
            ReportFailure(error);
            return 1;
        }
        host.Watch(cable.Watch());
        if (!cable.note.empty()) std::fprintf(stderr, "Note: %s\n", cable.note.c_str());
        if (options.trace && s.Usb) {
            std::fprintf(stderr, "%s, the calculator's own USB protocol\n", s.Usb->Name().c_str());
            // Every bulk transfer shown as it moves.
            cable.usbTrace = std::make_unique<UsbTrace>(*s.Usb, stderr);
            s.Usb = cable.usbTrace.get();
        } else if (options.trace) {
            std::fprintf(stderr, "%s, linking delay %u%s\n", cable.Watch()->CableName().c_str(),
                         static_cast<unsigned>(s.Speed), s.InvertLines ? ", lines inverted" : "");
        }
    }

    CommandContext ctx{options, s, host, cable.calculator.get()};
    ctx.usbModelKnown = cable.usbCalculator != nullptr;
    int code = 0;
    const bool probe = command->name == std::string("probe");
    if (command->needsCable && !probe && !IdentifyUsbCalculator(ctx))
        code = Interrupted() ? 130 : 1;
    // In a class set the calculator's ID names its folder (a probe asks it afterwards).
    else if (command->needsCable && !probe && InClassSet() && !EnterClassFolder(ctx))
        code = Interrupted() ? 130 : 1;
    else
        code = command->run(ctx);
    trace.Flush();
    // A cable gone for good is why the command ended; it said so on its status line.
    if (s.Port && s.Port->Failed())
        ReportFailure(s.Port->FailureText());
    else if (s.Bytes && s.Bytes->Failed())
        ReportFailure(s.Bytes->FailureText());
    s.Port = nullptr;
    s.Bytes = nullptr;
    s.Usb = nullptr;

    // What the virtual calculator refused or could not complete is said, and fails the run.
    if (cable.calculator) {
        cable.calculator->EndSession();
        const auto& errors = cable.calculator->ProtocolErrors();
        for (std::size_t i = ctx.vcalcErrorsExpected; i < errors.size(); ++i) {
            std::fprintf(stderr, "The virtual calculator: %s.\n", errors[i].c_str());
            ReportFailure("The virtual calculator: " + errors[i] + ".");
            if (code == 0) code = 1;
        }
    }
    if (!options.vcalcDump.empty() && (cable.calculator || cable.usbCalculator)) {
        std::string report, error;
        if (DumpVirtualCalculator(cable, dumpPath.string(), options.vcalcDump, report, error)) {
            if (!options.quiet) std::fprintf(stderr, "%s\n", report.c_str());
        } else {
            std::fprintf(stderr, "Cannot write the virtual calculator's memory: %s\n",
                         error.c_str());
            if (code == 0) code = 1;
        }
    }
    if (Interrupted()) code = StoppedExitCode();
    host.Finish(code);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    InstallInterruptHandler();
    CliOptions options;
    const ParseResult parsed = ParseCommandLine(argc, argv, options);
    if (!parsed.ok) return Usage(parsed.error);
    if (options.help) {
        std::fputs((options.command.empty() ? GeneralHelp() : CommandHelp(options.command)).c_str(),
                   stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quenbix-cli %s\n%s", kVersion, kLicenceNotice);
        return 0;
    }
    const CommandInfo* command = FindCommand(options.command);
    if (command->check != nullptr) {
        std::string error;
        if (!command->check(options, error)) return Usage(error);
    }
    if (IsClassSet(options)) return RunClassSet(options, *command, RunOnOneCable);
    if (options.summaryJson)
        return Usage("option --json belongs to the ls, info, probe and cables commands, and to a "
                     "class set (several cables)");
    return RunOnOneCable(options, *command);
}
