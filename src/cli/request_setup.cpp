// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/request_setup.h"

#include "cli/terminal_host.h"
#include "files/naming.h"
#include "files/ti83f_names.h"
#include "link/byte_cable.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "link/usb_pipe.h"
#include "transfer/group_fetch.h"
#include "transfer/usb_transfers.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::cli {

bool SetModelOption(CliOptions& options, const std::string& value, std::string& error) {
    // The models on their own USB port too (the TI-84 Plus CE has no link port).
    if (!vcalc::ParseModel(value) && !dusb::ParseUsbModel(value)) {
        error = "--model takes one of " + vcalc::ModelNames() + ", ti84pce, not '" + value + "'";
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
            ctx.host.Note("The calculator is taken to be the " + ModelTitle(ctx.s) +
                          " of the settings; name yours with --model (" + vcalc::ModelNames() +
                          ").");
        return;
    }
    if (const auto usb = dusb::ParseUsbModel(ctx.options.model); usb && ctx.s.Usb)
        SetCalcModel(ctx.s, ModelOf(*usb));
    else if (const auto model = vcalc::ParseModel(ctx.options.model))
        SetCalcModel(ctx.s, *model);
    ShowCalcType(ctx.s, ctx.host);
}

RequestOptions RequestWait(const CliOptions& options) {
    RequestOptions r;
    if (options.timeoutSeconds > 0)
        r.answerWait = std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    return r;
}

namespace {
bool InTi83PlusFamily(std::uint8_t calcType) {
    const auto model = ModelForCalcType(calcType);
    return model && SpecOf(*model).family == Family::Ti83Plus;
}

// The 8 name bytes of a TI-83 Plus family listing entry (tokens such as 5D 00 for L1).
std::vector<std::uint8_t> NameField(const DirEntry& e) {
    if (e.header.size() >= 11) return {e.header.begin() + 3, e.header.begin() + 11};
    return {e.name.begin(), e.name.end()};
}
} // namespace

std::string EntryName(std::uint8_t calcType, const DirEntry& e) {
    if (InTi83PlusFamily(calcType)) return files::Ti83fDisplayName(e.type, NameField(e));
    return files::SafeFileName(e.name, calcType);
}

std::string ShownName(std::uint8_t calcType, const DirEntry& e) {
    const std::string name = EntryName(calcType, e);
    return e.folder.empty() ? name : files::SafeFileName(e.folder, calcType) + "/" + name;
}

std::vector<const DirEntry*> FindEntries(std::uint8_t calcType, const Directory& d,
                                         const std::string& name) {
    std::vector<const DirEntry*> found;
    for (const DirEntry& e : d.entries) {
        const std::string shown = ShownName(calcType, e);
        // The TI-83 Plus family's tokens also go by their file names: L1, Str1, Pic2.
        const bool bare =
            EntryName(calcType, e) == name || e.name == name ||
            (InTi83PlusFamily(calcType) && files::Ti83fFileStem(e.type, NameField(e)) == name);
        const bool full = shown == name || e.FullName() == name;
        // A bare name names the variable in the current folder (main) first.
        if (full || (bare && (e.folder.empty() || e.folder == "main"))) found.push_back(&e);
    }
    if (found.empty()) {
        for (const DirEntry& e : d.entries)
            if (EntryName(calcType, e) == name || e.name == name) found.push_back(&e);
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

bool FetchGroupFile(CommandContext& ctx, const std::vector<const DirEntry*>& wanted,
                    const std::string& chosen, std::size_t alsoMissing) {
    GroupFetchOptions options;
    options.request = RequestWait(ctx.options);
    options.keepPartial = ctx.options.keepPartial;
    options.alsoMissing = alsoMissing;
    const GroupFetchResult r = FetchGroup(ctx.s, ctx.host, wanted, chosen, options);
    if (r.wanted == 0) {
        ctx.host.Note("The calculator holds no variables; no file was written.");
        return true;
    }
    // Only a group cut short has something partial to keep (one that came whole and could not
    // be written said why).
    if (!r.Whole() && !r.stopped && !ctx.options.keepPartial && r.came > 0 && r.came < r.wanted)
        ctx.host.Note("With --keep-partial the variables that came go into " + PartialName(r.path) +
                      ".");
    return r.Whole();
}

} // namespace quenbix::cli
