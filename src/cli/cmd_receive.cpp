// SPDX-License-Identifier: GPL-3.0-or-later
// receive [--dir DIR]: what the user sends from the calculator's link menu, a file each.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/receive.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::cli {
namespace {

// Receive commands write into the working directory; --dir moves there first.
bool EnterReceiveDir(CommandContext& ctx) {
    if (ctx.options.dir.empty()) return true;
    if (::chdir(ctx.options.dir.c_str()) != 0) {
        ctx.host.Error("Error: cannot receive into " + ctx.options.dir + ": " +
                       std::strerror(errno));
        return false;
    }
    return true;
}

int RunReceive(CommandContext& ctx) {
    if (ctx.s.Usb) {
        ctx.host.Error("Error: over the calculator's own USB port Quenbix fetches what it "
                       "holds: use get NAME... or get --all (a send started from the "
                       "calculator's menu is not described for USB).");
        return 1;
    }
    if (!EnterReceiveDir(ctx)) return 1;
    ctx.host.SetFirstWait(kCalculatorToSend);
    // The virtual calculator sends all it holds, as a user would from the link menu.
    if (ctx.vcalc) ctx.vcalc->SendVariables();
    RunBusy(ctx, [&] { HandleReceive(ctx.s, ctx.host); });
    int code = ExitCodeFor(ctx, false);
    if (code == 0 && !ctx.host.GotSomething()) {
        ctx.host.Error("Nothing was received: the calculator ended the transmission without a "
                       "variable.");
        code = 1;
    }
    return code;
}

const OptionSpec kReceiveOptions[] = {
    {"--dir", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.dir = v;
         return true;
     }},
};

} // namespace

extern const CommandInfo kReceiveCommand = {
    "receive",
    "receive [--dir DIR]",
    "Receive variables sent from the calculator's link menu.",
    R"(Start this, then send from the calculator. Each variable goes into a file named after it
(in DIR, default the current directory); the names of the files written are printed on stdout,
one a line. A backup, and the variables of a calculator without a naming rule, need a name:
--save-as NAME, or on a terminal the question asks for one. An existing file is replaced only
with --overwrite (or a Yes on the terminal); otherwise the variable is not saved. Names given
with --save-as are taken inside DIR.

Options:
  --dir DIR     write the files into DIR

Example:
  quenbix-cli --port 4 receive --dir ~/ti --no-overwrite
)",
    kReceiveOptions,
    0,
    0,
    true,
    RunReceive,
};

} // namespace quenbix::cli
