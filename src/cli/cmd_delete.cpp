// SPDX-License-Identifier: GPL-3.0-or-later
// delete NAME...: removes variables from the calculator, over its own USB port.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/group_fetch.h"

namespace quenbix::cli {
namespace {

int RunDelete(CommandContext& ctx) {
    ApplyModel(ctx);
    if (!SupportsDelete(ctx.s)) {
        ctx.host.Error("Error: the " + ModelTitle(ctx.s.CalcType) +
                       " takes no request to delete a variable over its link port: delete it on "
                       "the calculator, or connect a TI-84 Plus, CE or TI-89 Titanium by its own "
                       "USB port (--cable usb).");
        return 1;
    }
    const RequestOptions wait = RequestWait(ctx.options);
    bool failed = false;
    RunBusy(ctx, [&] {
        Directory d;
        if (!ListCalculator(ctx, d)) {
            failed = true;
            return;
        }
        std::vector<const DirEntry*> wanted;
        for (const std::string& name : ctx.options.args) {
            const auto found = FindEntries(ctx.s.CalcType, d, name);
            if (found.empty()) {
                ctx.host.Error("Error: the calculator holds no variable " + name + ".");
                failed = true;
            }
            wanted.insert(wanted.end(), found.begin(), found.end());
        }
        for (const DirEntry* e : wanted) {
            if (!ReadyForNextRequest(ctx)) return;
            const std::string shown = ShownName(ctx.s.CalcType, *e);
            if (ctx.host.MessageBox("Quenbix", "Delete " + shown + " from the calculator?",
                                    MsgButtons::YesNo, MsgIcon::None) != MsgAnswer::Yes) {
                ctx.host.Note(shown + " was kept.");
                continue;
            }
            const RequestResult r = DeleteVariable(ctx.s, ctx.host, *e, wait);
            if (r == RequestResult::Done) {
                ctx.host.Note("Deleted " + shown + ".");
                continue;
            }
            failed = true;
            if (CalculatorGone(ctx.s, r)) break;
        }
        ctx.host.SetStatus("Ready.");
    });
    return ExitCodeFor(ctx, failed);
}

} // namespace

extern const CommandInfo kDeleteCommand = {
    "delete",
    "delete NAME...",
    "Delete variables from the calculator.",
    R"(Each NAME is a variable as ls shows it (on the TI-89 Titanium with or without its folder,
"main/prog"). Each is deleted only after the question "Delete NAME from the calculator?" is
answered Yes: --yes answers it for every one, --no keeps them all. The calculators on their
own USB port and the TI-83 Plus family on its link port take the request; the others do not.

Example:
  quenbix-cli --cable usb delete PROG
  quenbix-cli --cable virtual-usb:ti89t --yes delete main/x
)",
    {},
    1,
    -1,
    true,
    RunDelete,
};

} // namespace quenbix::cli
