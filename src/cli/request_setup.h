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
// The variable's name as the calculator shows it (TI-83 Plus family tokens as "L1", "Str1",
// "[A]"), made safe to print.
std::string EntryName(std::uint8_t calcType, const DirEntry& e);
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

// Fetches the entries into the group file chosen, all or nothing (--keep-partial keeps what
// came of an unfinished group under a name that says so); entries known missing (damaged in
// the listing) make it unfinished. True when the whole group was written.
bool FetchGroupFile(CommandContext& ctx, const std::vector<const DirEntry*>& wanted,
                    const std::string& chosen, std::size_t alsoMissing);

} // namespace quenbix::cli
