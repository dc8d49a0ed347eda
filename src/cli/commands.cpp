// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/terminal_host.h"
#include "link/byte_cable.h"
#include "link/port.h"

namespace quenbix::cli {

#define QUENBIX_COMMAND_ADDRESS(name) &name,
const CommandInfo* const kCommands[] = {QUENBIX_CLI_COMMANDS(QUENBIX_COMMAND_ADDRESS) nullptr};
#undef QUENBIX_COMMAND_ADDRESS

const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo* const* c = kCommands; *c; ++c) {
        if (name == (*c)->name) return *c;
    }
    return nullptr;
}

int ExitCodeFor(const CommandContext& ctx, bool failed) {
    if (ctx.host.Stopped() || Interrupted()) return StoppedExitCode();
    // A cable gone for good (socket closed, adapter unplugged) ends the transfer unfinished.
    const bool cableFailed =
        (ctx.s.Port && ctx.s.Port->Failed()) || (ctx.s.Bytes && ctx.s.Bytes->Failed());
    if (failed || cableFailed || ctx.host.Failed() || ctx.host.TimedOut()) return 1;
    return 0;
}

} // namespace quenbix::cli
