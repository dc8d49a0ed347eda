// SPDX-License-Identifier: GPL-3.0-or-later
// A class set: one command on many calculators at once. Each calculator's run is a process of
// its own, the very run of the command on one cable, in a folder of its own where the command
// writes files: the working directory, the standard streams and the signals are the process's,
// so every command and every kind of cable works in a set as it works alone, and a calculator
// that fails, hangs or is unplugged touches no other. This run leads them: it starts them (at
// most --jobs at a time), shows a progress line for each, passes Ctrl-C on to all, and ends with
// a summary.
#pragma once

namespace quenbix::cli {

struct CliOptions;
struct CommandInfo;

// The run of a command on the one cable its options choose; returns its exit code.
using OneCableRun = int (*)(CliOptions& options, const CommandInfo& command);

// Exit code 0 when every calculator succeeded, 1 otherwise, 2 for a usage error, 130 after a
// Ctrl-C.
int RunClassSet(CliOptions& options, const CommandInfo& command, OneCableRun run);

} // namespace quenbix::cli
