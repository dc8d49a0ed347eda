// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands that send requests to the calculator share (ls, get, backup, probe): the
// --model option, the bounded wait, and finding variables in a listing by the names ls shows.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"
#include "transfer/directory.h"
#include "transfer/requests.h"

namespace quenbix::cli {

// --model MODEL: the calculator on the cable, when the settings name another one.
bool SetModelOption(CliOptions& options, const std::string& value, std::string& error);
// Applies --model to CalcType before the first request.
void ApplyModel(CommandContext& ctx);

// How long a request waits for an answer: --timeout when given, else 4 seconds.
RequestOptions RequestWait(const CliOptions& options);

// The name of a variable as ls shows it (made safe for a terminal and a file name), with its
// folder on the TI-89/92 family ("main/prog").
std::string ShownName(std::uint8_t calcType, const DirEntry& e);
// The entries NAME names: the name as ls shows it, with or without its folder, or the
// calculator's own bytes.
std::vector<const DirEntry*> FindEntries(std::uint8_t calcType, const Directory& d,
                                         const std::string& name);

// Lists the calculator (the request commands start with it); false when it failed (a message
// was shown).
bool ListCalculator(CommandContext& ctx, Directory& d);

// Before each further request: false when the user stopped; otherwise the transfer flag set
// again (a request that ended unanswered cleared it).
bool ReadyForNextRequest(CommandContext& ctx);

// After a request that did not succeed: whether the calculator is gone (no answer within the
// wait, the cable failed), so that no further request repeats the same message.
bool CalculatorGone(const CommandContext& ctx, RequestResult r);

// Fetches the entries in turn for one group file; stops at the first sign that the calculator
// is gone. True when every one came.
bool FetchAll(CommandContext& ctx, const std::vector<const DirEntry*>& wanted,
              std::vector<FetchedVar>& fetched);

// Writes the group file asked for when all wanted variables came. Otherwise nothing is written
// under that name, one message says so, and with --keep-partial what came goes under the name
// with "-partial" before its extension. True when the whole group was written.
bool WriteGroupOrPartial(CommandContext& ctx, const std::string& chosen,
                         const std::vector<FetchedVar>& fetched, std::size_t wanted);

// "g.83G" -> "g-partial.83G", "dir/g" -> "dir/g-partial".
std::string PartialName(const std::string& path);

} // namespace quenbix::cli
