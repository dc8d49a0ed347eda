// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculators' own IDs: each virtual calculator has one, as every real one does,
// the same every run, and one of its own for each calculator of a virtual class set.
#pragma once

#include <cstdint>
#include <vector>

#include "link/models.h"

namespace quenbix::vcalc {

// The ID of the index-th calculator of its model (0 for one alone), as its ID list carries it:
// the TI-83 Plus family's 11 bytes (01 00 00 80, the five bytes of the main part, two more;
// calculator 0 has the ID list of the notes' example, "0A32C-CE301-1821"), the TI-89 family's
// 14 characters. Empty for a model without an ID.
std::vector<std::uint8_t> DefaultCalculatorId(Model model, unsigned index);

// What the calculator answers to the request for its ID, for tests.
enum class IdFault {
    None,
    NoIdList,    // it has none (no OS upgrade yet): a refusal
    UnsafeId,    // its characters hold '/', ".." and control bytes (binary bytes on the TI-83
                 // Plus family, which the PC shows in hex)
    OversizedId, // it announces and sends an ID of 300 bytes, more than any buffer for it
    SilentId,    // it takes the request and never answers it, though it answers all else
};

// The ID as the calculator's answer carries it: on the link port (usb false) the TI-83 Plus
// family's 11-byte ID list or the TI-89 family's characters; over USB the parameter's value
// (TI-83 Plus family: the ID list's five bytes of the main part). id is the ID list as
// DefaultCalculatorId gives it. Under a fault, what the fault gives in its place; empty for
// NoIdList (and SilentId, which sends nothing at all).
std::vector<std::uint8_t> IdAnswer(Model model, const std::vector<std::uint8_t>& id, IdFault fault,
                                   bool usb);

} // namespace quenbix::vcalc
