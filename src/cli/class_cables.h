// SPDX-License-Identifier: GPL-3.0-or-later
// The cables of a class set: --cable repeated, and the choices that name several at once
// (all-silverlink, all-usb, all:KIND from what `cables` lists, virtual:MODEL*N), expanded into
// one cable a calculator.
#pragma once

#include <string>
#include <vector>

namespace quenbix {
struct CableListing;
}

namespace quenbix::cli {

struct CliOptions;

// One calculator of the set.
struct ClassMember {
    // The single cable, as the options take it: "virtual:ti85", "socket:/tmp/s", "port:0",
    // "device:/dev/ttyS0", "silverlink:1-4".
    std::string cable;
    // How the summary names it: the cable, or "virtual:ti85#07" for one of several virtual
    // calculators.
    std::string label;
    // Of several virtual calculators of one cable, which one (1 for "#01"); 0 otherwise.
    unsigned number = 0;
};

// "virtual:MODEL*N", "all-silverlink", "all-usb", "all:KIND".
bool IsClassCableChoice(const std::string& choice);
bool IsVirtualChoice(const std::string& choice);
// Checks the form of such a choice (a count from 1 to 1000, a kind that exists); one receives
// the single cable it repeats ("virtual:ti85"), empty for the all-... choices.
bool CheckClassCableChoice(const std::string& choice, std::string& one, std::string& error);

// Whether the options make a class set: several cables, one naming several, or an option
// that only a class set takes (--jobs, --class-list).
bool IsClassSet(const CliOptions& options);

// Expands the --cable values in order; an all-... choice takes every cable of its kind that
// the listing shows and that opens (ListCables() when listing is null; notes tell the ones of
// its kind left out, and why). A cable named twice is
// an error: two transfers cannot share one. False with the message.
bool ExpandClassCables(const std::vector<std::string>& given, std::vector<ClassMember>& out,
                       std::vector<std::string>& notes, std::string& error,
                       const CableListing* listing = nullptr);

// Applies one member's cable to the options of its own run: --port, --device or --cable, and
// the virtual calculator's options only where it is virtual.
void ApplyMemberCable(const ClassMember& member, CliOptions& options);

} // namespace quenbix::cli
