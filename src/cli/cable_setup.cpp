// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cable_setup.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "link/link_state.h"
#include "vcalc/calc_ids.h"
#include "vcalc/silent_link.h"
#include "vcalc/virtual_cable.h"
#include "vcalc/virtual_calculator.h"

#include "cables/cable_kinds.h"
#include "cables/cable_open.h"
#include "cables/gray_cable.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "dusb/usb_models.h"
#include "transfer/usb_transfers.h"
#include "vcalc/usb_calculator.h"

namespace quenbix::cli {
namespace {

// A fault of the virtual calculator by the name --vcalc-fault gives it.
template <class Fault> struct FaultName {
    const char* name;
    Fault fault;
};

template <class Entry, std::size_t N>
const Entry* FindNamed(const Entry (&table)[N], const std::string& name) {
    for (const Entry& e : table) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

constexpr FaultName<vcalc::Fault> kFaults[] = {
    {"never-answer", vcalc::Fault::NeverAnswer},
    {"stop-mid-byte", vcalc::Fault::StopMidByte},
    {"oversized-length", vcalc::Fault::OversizedLength},
    {"unsafe-name", vcalc::Fault::UnsafeName},
    {"wrong-checksum", vcalc::Fault::WrongChecksum},
    {"garbage", vcalc::Fault::Garbage},
    {"oversized-data", vcalc::Fault::OversizedData},
    {"endless-listing", vcalc::Fault::EndlessListing},
};

// What the calculator answers when asked its ID, on either cable.
constexpr FaultName<vcalc::IdFault> kIdFaults[] = {
    {"no-id-list", vcalc::IdFault::NoIdList},
    {"unsafe-id", vcalc::IdFault::UnsafeId},
    {"oversized-id", vcalc::IdFault::OversizedId},
    {"silent-id", vcalc::IdFault::SilentId},
};

std::string IdFaultNames() {
    std::string names;
    for (const auto& f : kIdFaults)
        names += std::string(", ") + f.name;
    return names;
}

// "cut-after-N": the cable cut after the calculator has sent N bytes.
constexpr std::string_view kCutAfter = "cut-after-";

std::optional<std::size_t> CutAfterBytes(const std::string& name) {
    if (name.rfind(kCutAfter, 0) != 0) return std::nullopt;
    const std::string digits = name.substr(kCutAfter.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(digits));
}

bool KnownFault(const std::string& name) {
    return FindNamed(kFaults, name) != nullptr || FindNamed(kIdFaults, name) != nullptr ||
           CutAfterBytes(name).has_value();
}

bool IsVirtual(const CliOptions& options) {
    return options.cable.rfind("virtual:", 0) == 0;
}

bool IsVirtualUsb(const CliOptions& options) {
    return options.cable.rfind("virtual-usb:", 0) == 0;
}

constexpr FaultName<vcalc::UsbFault> kUsbFaults[] = {
    {"never-answer", vcalc::UsbFault::NeverAnswer},
    {"small-buffer", vcalc::UsbFault::SmallBuffer},
    {"error-code", vcalc::UsbFault::ErrorCode},
    {"oversized-packet", vcalc::UsbFault::OversizedPacket},
    {"delay-forever", vcalc::UsbFault::DelayForever},
};

// "unplug:N": unplugged after N bulk transfers; -1 for another name.
long UnplugAfter(const std::string& fault) {
    if (fault.rfind("unplug:", 0) != 0) return -1;
    long n = 0;
    std::string error;
    return ReadWholeNumber(fault.substr(7), 0, 1000000, "", n, error) ? n : -1;
}

bool KnownUsbFault(const std::string& fault) {
    return UnplugAfter(fault) >= 0 || FindNamed(kUsbFaults, fault) != nullptr ||
           FindNamed(kIdFaults, fault) != nullptr;
}

bool OpenVirtualUsb(const CliOptions& options, LinkState& s, OpenedCable& cable,
                    std::string& error) {
    const auto model = dusb::ParseUsbModel(CableArgument(options.cable));
    if (!model) {
        error = "unknown virtual USB calculator '" + CableArgument(options.cable) + "': choose " +
                dusb::UsbModelNames();
        return false;
    }
    auto calc = std::make_unique<vcalc::UsbCalculator>(*model);
    for (const std::string& file : options.vcalcLoad) {
        if (!calc->LoadFile(file, error)) return false;
    }
    if (options.vcalcRefuse) calc->RefuseNext(static_cast<std::uint16_t>(*options.vcalcRefuse));
    if (!options.vcalcFault.empty()) {
        if (const long n = UnplugAfter(options.vcalcFault); n >= 0) calc->SetUnplugAfter(n);
        if (const auto* f = FindNamed(kUsbFaults, options.vcalcFault)) calc->InjectFault(f->fault);
        if (const auto* f = FindNamed(kIdFaults, options.vcalcFault)) calc->SetIdFault(f->fault);
    }
    if (options.vcalcNumber > 0)
        calc->SetCalculatorId(
            vcalc::DefaultCalculatorId(dusb::TableModel(*model), options.vcalcNumber));
    SetCalcModel(s, ModelOf(*model));
    cable.usbCalculator = calc.get();
    cable.usb = std::move(calc);
    return true;
}

std::string VirtualModelName(const CliOptions& options) {
    return options.cable.substr(std::string("virtual:").size());
}

bool OpenVirtual(const CliOptions& options, LinkState& s, OpenedCable& cable, std::string& error) {
    vcalc::VirtualCable opened;
    std::string unknownModel;
    if (!vcalc::OpenVirtualCable(VirtualModelName(options), opened, unknownModel))
        return CheckVirtualOptions(options, error);
    vcalc::VirtualCalculator* calc = opened.calculator.get();
    for (const std::string& file : options.vcalcLoad) {
        if (!calc->LoadFile(file, error)) return false;
    }
    if (options.vcalcRefuse) calc->RefuseNext(static_cast<std::uint8_t>(*options.vcalcRefuse));
    if (!options.vcalcFault.empty()) {
        if (!KnownFault(options.vcalcFault)) return CheckVirtualOptions(options, error);
        if (const auto bytes = CutAfterBytes(options.vcalcFault))
            calc->CutAfter(*bytes);
        else if (const auto* f = FindNamed(kIdFaults, options.vcalcFault))
            calc->Silent().SetIdFault(f->fault);
        else
            calc->InjectFault(FindNamed(kFaults, options.vcalcFault)->fault);
    }
    if (options.vcalcNumber > 0)
        calc->Silent().SetCalculatorId(
            vcalc::DefaultCalculatorId(calc->model(), options.vcalcNumber));
    // The cable knows which calculator is at its end: the screen shot asks it by its own ID.
    SetCalcModel(s, calc->model());
    cable.line = std::move(opened.line);
    cable.calculator = std::move(opened.calculator);
    return true;
}

bool OpenOther(const CliOptions& options, LinkState& s, OpenedCable& cable, std::string& error) {
    CableChoice choice;
    choice.portNum = s.PortNum;
    if (!options.device.empty()) {
        choice.kind = CableChoice::Kind::Device;
        choice.path = options.device;
    } else if (!options.cable.empty()) {
        const std::string_view prefix = FindCableKind(options.cable)->prefix;
        choice.kind = prefix == "gray"         ? CableChoice::Kind::Gray
                      : prefix == "silverlink" ? CableChoice::Kind::SilverLink
                      : prefix == "usb"        ? CableChoice::Kind::UsbCalculator
                      : prefix == "usbsock"    ? CableChoice::Kind::UsbSocket
                                               : CableChoice::Kind::Socket;
        choice.path = CableArgument(options.cable);
    }
    CableOpenResult opened = OpenCable(choice);
    if (opened.usb) {
        cable.usb = std::move(opened.usb);
        return true;
    }
    if (!opened.port && !opened.bytes) {
        error = opened.error.empty() ? "The cable could not be opened." : opened.error;
        return false;
    }
    cable.backend = std::move(opened.port);
    cable.bytes = std::move(opened.bytes);
    // A tty that is no gray cable opens all the same; say so before the transfer waits on it.
    if (const auto* gray = dynamic_cast<const GrayCable*>(cable.bytes.get())) {
        if (gray->Lines() != GrayLines::Gray && gray->Lines() != GrayLines::Unknown)
            cable.note = GrayLinesText(gray->Lines(), choice.path);
    }
    return true;
}

} // namespace

OpenedCable::OpenedCable() = default;
OpenedCable::~OpenedCable() = default;

bool CheckVirtualOptions(const CliOptions& options, std::string& error) {
    if (IsVirtualUsb(options)) {
        if (!dusb::ParseUsbModel(CableArgument(options.cable))) {
            error = "unknown virtual USB calculator '" + CableArgument(options.cable) +
                    "': choose " + dusb::UsbModelNames();
            return false;
        }
        if (!options.vcalcFault.empty() && !KnownUsbFault(options.vcalcFault)) {
            error = "unknown --vcalc-fault '" + options.vcalcFault +
                    "' for virtual-usb: choose unplug:N";
            for (const auto& f : kUsbFaults)
                error += std::string(", ") + f.name;
            error += IdFaultNames();
            return false;
        }
        return true;
    }
    if (!IsVirtual(options)) {
        if (!options.vcalcLoad.empty() || !options.vcalcDump.empty() || options.vcalcRefuse ||
            !options.vcalcFault.empty()) {
            error = "the --vcalc-... options need --cable virtual:MODEL or virtual-usb:MODEL";
            return false;
        }
        return true;
    }
    if (!vcalc::ParseModel(VirtualModelName(options))) {
        error = "unknown virtual calculator '" + VirtualModelName(options) + "': choose " +
                vcalc::ModelNames();
        return false;
    }
    if (!options.vcalcFault.empty() && !KnownFault(options.vcalcFault)) {
        error = "unknown --vcalc-fault '" + options.vcalcFault + "': choose";
        for (const auto& f : kFaults)
            error += std::string(&f == kFaults ? " " : ", ") + f.name;
        error += IdFaultNames() + " or cut-after-N";
        return false;
    }
    return true;
}

bool OpenCliCable(const CliOptions& options, LinkState& s, OpenedCable& cable, std::string& error) {
    const bool isVirtual = IsVirtual(options);
    if (!CheckVirtualOptions(options, error)) return false;
    if (!(isVirtual               ? OpenVirtual(options, s, cable, error)
          : IsVirtualUsb(options) ? OpenVirtualUsb(options, s, cable, error)
                                  : OpenOther(options, s, cable, error))) {
        return false;
    }
    if (cable.usb) {
        s.Usb = cable.usb.get();
        return true;
    }
    if (cable.bytes) {
        cable.watchBytes = std::make_unique<WatchedBytes>(*cable.bytes);
        s.Bytes = cable.watchBytes.get();
        SelectPort(s);
        return true;
    }
    PortBackend& inner = cable.line ? static_cast<PortBackend&>(*cable.line) : *cable.backend;
    cable.watch = std::make_unique<WatchedPort>(inner, s);
    s.Port = &inner;
    SelectPort(s);
    return true;
}

bool DumpVirtualCalculator(OpenedCable& cable, const std::string& dir, const std::string& shownDir,
                           std::string& report, std::string& error) {
    if (cable.usbCalculator) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            error = "cannot create " + shownDir + ": " + ec.message();
            return false;
        }
        const std::vector<std::string> written = cable.usbCalculator->DumpTo(dir, error);
        if (!error.empty()) return false;
        report = "The virtual calculator holds " +
                 std::to_string(cable.usbCalculator->Memory().size()) +
                 " variable(s), written to " + shownDir + ":";
        for (const std::string& path : written)
            report +=
                "\n  " + (path.rfind(dir, 0) == 0 ? shownDir + path.substr(dir.size()) : path);
        return true;
    }
    if (!cable.calculator) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + shownDir + ": " + ec.message();
        return false;
    }
    const std::vector<std::string> written = cable.calculator->DumpTo(dir, error);
    if (!error.empty()) return false;
    report = "The virtual calculator holds " + std::to_string(cable.calculator->Memory().size()) +
             " variable(s), written to " + shownDir + ":";
    for (const std::string& path : written)
        report += "\n  " + (path.rfind(dir, 0) == 0 ? shownDir + path.substr(dir.size()) : path);
    return true;
}

bool IdentifyUsbCalculator(CommandContext& ctx) {
    if (!ctx.s.Usb) return true;
    if (!ctx.options.model.empty()) {
        if (const auto named = dusb::ParseUsbModel(ctx.options.model)) {
            SetCalcModel(ctx.s, ModelOf(*named));
            return true;
        }
        ctx.host.Error("Error: --model " + ctx.options.model +
                       " has no USB port of its own; name one of " + dusb::UsbModelNames() + ".");
        return false;
    }
    if (ctx.usbModelKnown) return true;
    UsbTarget target = UsbTargetOf(ctx.s, RequestWait(ctx.options).answerWait);
    dusb::UsbCalcInfo info;
    RequestResult r = RequestResult::Failed;
    RunBusy(ctx, [&] { r = UsbIdentify(ctx.s, ctx.host, target, info); });
    if (r != RequestResult::Done) return false;
    if (!info.model) {
        ctx.host.Error("Error: the calculator on " + ctx.s.Usb->Name() + " calls itself \"" +
                       info.productName + "\", a model Quenbix does not know. " +
                       UsbModelUnknownText());
        return false;
    }
    SetCalcModel(ctx.s, ModelOf(*info.model));
    return true;
}

} // namespace quenbix::cli
