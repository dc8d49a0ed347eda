// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of quenbix-cli, one file each, and what they share: the options, the link
// state, the terminal host and the virtual calculator when the cable is virtual.
#pragma once

#include <span>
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
    // The model on the calculator's own USB port is known (virtual-usb:MODEL names it).
    bool usbModelKnown = false;
    // The virtual calculator's first protocol errors that the command expected (a probe's ready
    // check to a calculator of another family), not said and not a failure.
    std::size_t vcalcErrorsExpected = 0;
};

struct CommandInfo {
    const char* name;
    const char* synopsis;                // "send [OPTIONS] FILE..."
    const char* summary;                 // one line for the general help
    const char* details;                 // the rest of the command's help
    std::span<const OptionSpec> options; // the command's own options
    int minArgs;
    int maxArgs; // -1: no limit
    bool needsCable;
    int (*run)(CommandContext&);
    // Checks the options before the cable is opened; false with a usage error. May be null.
    bool (*check)(CliOptions&, std::string& error) = nullptr;
};

// Every command, in the order the help lists them. A new command is a file of its own that
// defines its CommandInfo, and one line here.
#define QUENBIX_CLI_COMMANDS(X)                                                                    \
    X(kSendCommand)                                                                                \
    X(kReceiveCommand)                                                                             \
    X(kReceiveGroupCommand)                                                                        \
    X(kScreenshotCommand)                                                                          \
    X(kLsCommand)                                                                                  \
    X(kGetCommand)                                                                                 \
    X(kDeleteCommand)                                                                              \
    X(kBackupCommand)                                                                              \
    X(kInfoCommand)                                                                                \
    X(kProbeCommand)                                                                               \
    X(kCablesCommand)

#define QUENBIX_DECLARE_COMMAND(name) extern const CommandInfo name;
QUENBIX_CLI_COMMANDS(QUENBIX_DECLARE_COMMAND)
#undef QUENBIX_DECLARE_COMMAND

// Every command, null-terminated.
extern const CommandInfo* const kCommands[];
const CommandInfo* FindCommand(const std::string& name);

// What a receive waits for before the calculator has sent anything.
inline constexpr const char* kCalculatorToSend =
    "the calculator to send (choose the variables in its link menu and send them)";

// Runs one transfer in the busy state: Transferring set before, cleared and both lines
// released after.
template <class Transfer> void RunBusy(CommandContext& ctx, Transfer transfer);

// The exit code after a command: 128 + the signal when stopped (130 for Ctrl-C), 1 when it failed
// (failed, an error shown, a timeout, the cable failed), else 0.
int ExitCodeFor(const CommandContext& ctx, bool failed);

} // namespace quenbix::cli

#include "link/link_state.h"

template <class Transfer> void quenbix::cli::RunBusy(CommandContext& ctx, Transfer transfer) {
    ctx.s.Transferring = 1;
    transfer();
    StopTransfer(ctx.s);
}
