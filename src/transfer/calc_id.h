// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's ID: the number it was made with, which no two calculators share, asked
// while it sits on its home screen. On the link port the TI-83 Plus family and the TI-89
// Titanium and Voyage 200 send their "ID list" when asked; over its own USB port a calculator
// tells it as a parameter. A calculator gets an ID list with an operating system upgrade:
// one that has none says so, which is an answer, not a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transfer/requests.h"

namespace quenbix {

struct LinkState;
class LinkHost;

struct CalculatorId {
    std::vector<std::uint8_t> bytes; // as the calculator sent them (the ID list's data, or the
                                     // parameter's value)
    std::string text;                // as it is shown: "0A32C-CE301-1821"
};

// The most bytes of an ID the PC takes (the TI-89 Titanium's is 14 characters).
constexpr std::size_t kLargestCalcId = 64;

// Whether the model on the link state's cable has an ID to ask (the model table's ID request;
// over USB every model with its own USB port).
bool HasCalculatorId(const LinkState& s);

// How the ID is shown. The notes show one TI-83 Plus ID list, data `01 00 00 80 0A 32 CC E3 01
// 21 18`, labelled "0A32C-CE301-1821": the five bytes from offset 4 in hex, cut 5 + 5 digits,
// then the last two bytes as a little-endian word in 4 hex digits. The first four bytes are not
// part of the label. Exactly 11 bytes.
std::string Ti83PlusIdListText(std::span<const std::uint8_t> data);
// The TI-84 Plus family's USB parameter: the five bytes of the ID's main part, shown as the ID
// list shows them ("0A32C-CE301"). Exactly 5 bytes.
std::string Ti83PlusUsbIdText(std::span<const std::uint8_t> five);
// An ID of characters (the TI-89 Titanium and Voyage 200): each printable ASCII character as it
// is, any other byte, a space included, as '?', so that an ID is one word that never carries a
// terminal's control sequences.
std::string CharacterIdText(std::span<const std::uint8_t> chars);

// Asks the calculator's ID. Done with the ID; NotFound when the calculator has no ID list (no
// message: the caller says what that means); Unsupported, with no message, for a model without
// an ID request; NoAnswer, Failed (an answer that does not fit is refused with a message that
// says what came) or Stopped as the other requests. Every wait bounded by the options, and the
// whole request by their wholeWait when it is set.
RequestResult RequestCalculatorId(LinkState& s, LinkHost& host, CalculatorId& out,
                                  const RequestOptions& options = {});

} // namespace quenbix
