// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of cable a user can choose, in one list that the command-line tool and the desktop
// program both read: a kind added here appears in both.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quenbix {

// Line cables: the PC drives and reads the two lines itself, bit by bit.
// Byte cables: a small computer in the cable does the bit handshake; whole bytes move.
// Direct USB: the calculator's own USB port and its protocol (src/dusb), no link port at all.
enum class CableFamily { Line, Byte, DirectUsb };

struct CableKind {
    std::string_view prefix;      // as written before the ':' of a cable choice: "virtual"
    std::string_view argument;    // what follows the ':' ("MODEL", "PATH"), empty if nothing
    std::string_view label;       // a short name for menus: "Virtual calculator"
    std::string_view description; // one line for help texts
    CableFamily family;
};

// Every kind, in the order menus and help texts show them.
std::span<const CableKind> CableKinds();

// The kind a choice such as "virtual:ti85" or "socket:/tmp/s" names, by the text before its
// first ':' (or the whole text when it has none); null when no kind has that prefix.
const CableKind* FindCableKind(std::string_view choice);

// The part of a choice after its first ':' ("ti85" of "virtual:ti85"), empty when none.
std::string CableArgument(std::string_view choice);

} // namespace quenbix
