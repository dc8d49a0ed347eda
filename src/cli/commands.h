// The commands of quenbix-cli, one file each, and what they share: the options, the link
// state, the terminal host and the virtual calculator when the cable is virtual.
#pragma once

#include <string>

#include "cli/options.h"

namespace quenbix {
struct LinkState;
namespace vcalc {
class VirtualCalculator;
}
} // namespace quenbix

namespace quenbix::cli {

class TerminalHost;

struct CommandContext {
    CliOptions& options;
    LinkState& s;
    TerminalHost& host;
    vcalc::VirtualCalculator* vcalc = nullptr; // set for --cable virtual:MODEL
};

struct CommandInfo {
    const char* name;
    const char* synopsis; // "send [OPTIONS] FILE..."
    const char* summary;  // one line for the general help
    const char* details;  // the rest of the command's help
    const char* options;  // the command's own options, separated by spaces ("--dir")
    int minArgs;
    int maxArgs; // -1: no limit
    bool needsCable;
    int (*run)(CommandContext&);
};

extern const CommandInfo kSendCommand;
extern const CommandInfo kReceiveCommand;
extern const CommandInfo kReceiveGroupCommand;
extern const CommandInfo kScreenshotCommand;
extern const CommandInfo kInfoCommand;
extern const CommandInfo kProbeCommand;

// Every command, in the order the help lists them; null-terminated.
extern const CommandInfo* const kCommands[];
const CommandInfo* FindCommand(const std::string& name);

// Runs one transfer in the busy state: Transferring set before, cleared and both lines
// released after.
template <class Transfer> void RunBusy(CommandContext& ctx, Transfer transfer);

// The exit code after a command: 130 when stopped by Ctrl-C, 1 when it failed (failed, an
// error shown, a timeout, the cable failed), else 0.
int ExitCodeFor(const CommandContext& ctx, bool failed);

// screenshot: the picture name (the default filled in) and the scale, checked before the
// cable is opened.
bool CheckScreenshotOptions(CliOptions& options, std::string& error);

} // namespace quenbix::cli

#include "link/link_state.h"

template <class Transfer> void quenbix::cli::RunBusy(CommandContext& ctx, Transfer transfer) {
    ctx.s.Transferring = 1;
    transfer();
    StopTransfer(ctx.s);
}
