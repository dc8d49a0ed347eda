// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/request_setup.h"

#include "cli/terminal_host.h"
#include "files/naming.h"
#include "link/byte_cable.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "link/usb_pipe.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::cli {

bool SetModelOption(CliOptions& options, const std::string& value, std::string& error) {
    if (!vcalc::ParseModel(value)) {
        error = "--model takes one of " + vcalc::ModelNames() + ", not '" + value + "'";
        return false;
    }
    options.model = value;
    return true;
}

void ApplyModel(CommandContext& ctx) {
    // Every request of these commands waits its answer for --timeout itself (RequestWait).
    ctx.host.LetRequestsWait();
    // On the calculator's own USB port the model was learned from the calculator (or the
    // virtual one's name); --model still decides.
    if (ctx.s.Usb && ctx.options.model.empty()) return;
    if (ctx.options.model.empty()) {
        // The model then comes from the settings ("calc_type", TI-85 unless saved otherwise):
        // a user whose calculator does answer requests learns how to say which one it is.
        if (!ctx.vcalc && !SupportsRequests(ctx.s.CalcType))
            ctx.host.Note("The calculator is taken to be the " + ModelTitle(ctx.s.CalcType) +
                          " of the settings; name yours with --model (" + vcalc::ModelNames() +
                          ").");
        return;
    }
    SetCalcModel(ctx.s, *vcalc::ParseModel(ctx.options.model));
    ShowCalcType(ctx.s, ctx.host);
}

RequestOptions RequestWait(const CliOptions& options) {
    RequestOptions r;
    if (options.timeoutSeconds > 0)
        r.answerWait = std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    return r;
}

std::string ShownName(std::uint8_t calcType, const DirEntry& e) {
    const std::string name = files::SafeFileName(e.name, calcType);
    return e.folder.empty() ? name : files::SafeFileName(e.folder, calcType) + "/" + name;
}

std::vector<const DirEntry*> FindEntries(std::uint8_t calcType, const Directory& d,
                                         const std::string& name) {
    std::vector<const DirEntry*> found;
    for (const DirEntry& e : d.entries) {
        const std::string shown = ShownName(calcType, e);
        const bool bare = files::SafeFileName(e.name, calcType) == name || e.name == name;
        const bool full = shown == name || e.FullName() == name;
        // A bare name names the variable in the current folder (main) first.
        if (full || (bare && (e.folder.empty() || e.folder == "main"))) found.push_back(&e);
    }
    if (found.empty()) {
        for (const DirEntry& e : d.entries)
            if (files::SafeFileName(e.name, calcType) == name || e.name == name)
                found.push_back(&e);
    }
    return found;
}

bool ListCalculator(CommandContext& ctx, Directory& d) {
    ctx.host.SetFirstWait("the calculator's answer to the directory listing request");
    return ListDirectory(ctx.s, ctx.host, d, RequestWait(ctx.options)) == RequestResult::Done;
}

bool ReadyForNextRequest(CommandContext& ctx) {
    if (ctx.host.Stopped() || Interrupted()) return false;
    ctx.s.Transferring = 1;
    return true;
}

bool CalculatorGone(const CommandContext& ctx, RequestResult r) {
    const bool cableFailed = (ctx.s.Port && ctx.s.Port->Failed()) ||
                             (ctx.s.Bytes && ctx.s.Bytes->Failed()) ||
                             (ctx.s.Usb && ctx.s.Usb->Gone());
    return r == RequestResult::NoAnswer || r == RequestResult::Stopped || cableFailed;
}

bool FetchAll(CommandContext& ctx, const std::vector<const DirEntry*>& wanted,
              std::vector<FetchedVar>& fetched) {
    const RequestOptions wait = RequestWait(ctx.options);
    bool all = true;
    for (const DirEntry* e : wanted) {
        if (!ReadyForNextRequest(ctx)) return false;
        FetchedVar v;
        const RequestResult r = FetchVariable(ctx.s, ctx.host, *e, v, wait);
        if (r == RequestResult::Done) {
            fetched.push_back(std::move(v));
            continue;
        }
        all = false;
        if (CalculatorGone(ctx, r)) return false;
    }
    return all;
}

std::string PartialName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return path + "-partial";
    return path.substr(0, dot) + "-partial" + path.substr(dot);
}

bool WriteGroupOrPartial(CommandContext& ctx, const std::string& chosen,
                         const std::vector<FetchedVar>& fetched, std::size_t wanted) {
    if (ctx.host.Stopped() || Interrupted()) return false;
    const std::string path = files::ApplyGroupExtension(chosen, ctx.s.CalcType);
    if (fetched.size() == wanted) return !WriteFetchedGroup(ctx.s, ctx.host, path, fetched).empty();
    const std::string came =
        std::to_string(fetched.size()) + " of the " + std::to_string(wanted) + " variables came";
    if (!ctx.options.keepPartial || fetched.empty()) {
        ctx.host.Error(
            "Error: " + path + " was not written: only " + came +
            (fetched.empty() ? "." : "; --keep-partial keeps them as " + PartialName(path) + "."));
        return false;
    }
    const std::string partial = PartialName(path);
    if (!WriteFetchedGroup(ctx.s, ctx.host, partial, fetched).empty())
        ctx.host.Error("Error: " + path + " was not written: only " + came + ", kept as " +
                       partial + ".");
    return false;
}

} // namespace quenbix::cli
