// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's ID in a class set. The run of each calculator asks it before the work
// (where the model has one and the calculator can answer it there), tells it to the leading
// run, and works in the folder the leading run answers. The question is on the side and
// bounded: a calculator that does not answer it, or answers what is no ID, costs at most
// kIdRequestBound and never fails the run; the leading run is told why its ID is not known.
#pragma once

#include <chrono>

namespace quenbix::cli {

struct CommandContext;

// The most the ID request takes in all, whatever --timeout says.
inline constexpr std::chrono::milliseconds kIdRequestBound{3000};

// Before the command: the ID asked and told, the folder answered and entered. False when the
// run goes no further: stopped, or the folder could not be had (said, and told as its failure).
bool EnterClassFolder(CommandContext& ctx);

// After a probe: the ID of the calculator it found asked and told (found: whether one
// answered); the probe needs no folder.
void TellProbedId(CommandContext& ctx, bool found);

} // namespace quenbix::cli
