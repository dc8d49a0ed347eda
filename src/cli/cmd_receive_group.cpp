// SPDX-License-Identifier: GPL-3.0-or-later
// receive-group FILE: everything sent in one transmission into one group file.
#include "cli/commands.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/receive_group.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::cli {
namespace {

int RunReceiveGroup(CommandContext& ctx) {
    if (ctx.s.Usb) {
        ctx.host.Error("Error: over the calculator's own USB port Quenbix fetches what it "
                       "holds: use get --all (each variable into a file of its own).");
        return 1;
    }
    // FILE answers the group's save prompt, before any --save-as.
    ctx.options.saveAs.push_front(ctx.options.args.front());
    ctx.host.SetFirstWait(kCalculatorToSend);
    if (ctx.vcalc) ctx.vcalc->SendVariables();
    RunBusy(ctx, [&] { HandleReceiveGroup(ctx.s, ctx.host); });
    int code = ExitCodeFor(ctx, false);
    // A backup that came is saved beside the group, a file of its own.
    if (code == 0 && !ctx.host.GotSomething()) {
        ctx.host.Error("Nothing was received: the calculator ended the transmission without a "
                       "variable, and no group file was written.");
        code = 1;
    }
    return code;
}

} // namespace

extern const CommandInfo kReceiveGroupCommand = {
    "receive-group",
    "receive-group [OPTIONS] FILE",
    "Receive one whole transmission into a group file.",
    R"(FILE gets the group extension of the sending model (.85G, .89G, .92G ...) when its path
holds no '.' anywhere (a dot in a directory name counts too). An existing FILE is replaced
only with --overwrite. The name of the file written is printed on stdout.

Example:
  quenbix-cli --device /dev/ttyUSB0 receive-group --overwrite all
)",
    {},
    1,
    1,
    true,
    RunReceiveGroup,
};

} // namespace quenbix::cli
