// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_cables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "cables/cable_kinds.h"
#include "cables/cable_list.h"
#include "cli/options.h"

namespace quenbix::cli {
namespace {

constexpr int kMaxCount = 1000;
constexpr std::string_view kAllPrefix = "all:";

// The kind an all-... or all:KIND choice takes; empty for another choice.
std::string AllKind(const std::string& choice) {
    if (choice == "all-silverlink") return "silverlink";
    if (choice == "all-usb") return "usb";
    if (choice.rfind(kAllPrefix, 0) == 0) return choice.substr(kAllPrefix.size());
    return {};
}

// "virtual:ti85*30": the cable and the count; false for a choice without '*'.
bool SplitCount(const std::string& choice, std::string& cable, std::string& count) {
    const auto star = choice.rfind('*');
    if (star == std::string::npos) return false;
    cable = choice.substr(0, star);
    count = choice.substr(star + 1);
    return true;
}

std::string KindNames() {
    std::string names;
    for (const CableKind& k : CableKinds()) {
        if (k.prefix.rfind("virtual", 0) == 0 || k.prefix == "socket") continue; // not listed
        names += (names.empty() ? "" : ", ") + std::string(k.prefix);
    }
    return names;
}

// The single cables a line of the cables listing offers: "--cable X", "--port N" and
// "--device PATH" in its choice text, as --cable values ("port:N", "device:PATH").
std::vector<std::string> OfferedCables(const FoundCable& found) {
    std::vector<std::string> out;
    std::istringstream words(found.choice);
    std::string word, value;
    while (words >> word) {
        if (word != "--cable" && word != "--port" && word != "--device") continue;
        if (!(words >> value)) break;
        out.push_back(word == "--cable" ? value : word.substr(2) + ":" + value);
    }
    return out;
}

std::string PrefixOf(const std::string& cable) {
    const CableKind* kind = FindCableKind(cable);
    return kind ? std::string(kind->prefix) : std::string();
}

bool ExpandAll(const std::string& kind, const CableListing& listing, std::vector<ClassMember>& out,
               std::vector<std::string>& notes, std::string& error) {
    std::size_t taken = 0;
    for (const FoundCable& found : listing.cables) {
        for (const std::string& cable : OfferedCables(found)) {
            if (PrefixOf(cable) != kind) continue;
            if (found.opens) {
                out.push_back({cable, cable});
                ++taken;
            } else {
                notes.push_back(cable + " is left out: " + found.why);
            }
        }
    }
    if (taken == 0) {
        error = "no " + kind + " cable that opens was found for --cable all" +
                (kind == "silverlink" || kind == "usb" ? "-" : ":") + kind +
                " (quenbix-cli cables lists what this machine has)";
        return false;
    }
    return true;
}

} // namespace

bool IsClassCableChoice(const std::string& choice) {
    std::string cable, count;
    return !AllKind(choice).empty() || SplitCount(choice, cable, count);
}

// Any kind of virtual calculator ("virtual:MODEL", and "virtual-...:MODEL" kinds).
bool IsVirtualChoice(const std::string& choice) {
    const CableKind* kind = FindCableKind(choice);
    return kind != nullptr && kind->prefix.rfind("virtual", 0) == 0 &&
           choice.find(':') != std::string::npos;
}

bool CheckClassCableChoice(const std::string& choice, std::string& one, std::string& error) {
    one.clear();
    const std::string kind = AllKind(choice);
    if (!kind.empty()) {
        const CableKind* k = FindCableKind(kind);
        if (k == nullptr || k->prefix.rfind("virtual", 0) == 0 || k->prefix == "socket") {
            error = "--cable " + choice + ": no cable kind '" + kind +
                    "' to list; choose all:KIND with KIND one of " + KindNames() +
                    " (virtual:MODEL*N for virtual calculators)";
            return false;
        }
        return true;
    }
    std::string cable, count;
    SplitCount(choice, cable, count);
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(count.c_str(), &end, 10);
    if (count.empty() || errno != 0 || *end != '\0' || n < 1 || n > kMaxCount) {
        error = "--cable " + choice + ": the count after '*' is a whole number from 1 to " +
                std::to_string(kMaxCount);
        return false;
    }
    if (!IsVirtualChoice(cable)) {
        error = "--cable " + choice + ": only virtual calculators come by the dozen " +
                "(virtual:MODEL*N); repeat --cable for other cables";
        return false;
    }
    one = cable;
    return true;
}

bool IsClassSet(const CliOptions& options) {
    if (options.cables.size() > 1 || options.jobs > 0 || !options.classList.empty()) return true;
    return std::any_of(options.cables.begin(), options.cables.end(),
                       [](const std::string& c) { return IsClassCableChoice(c); });
}

bool ExpandClassCables(const std::vector<std::string>& given, std::vector<ClassMember>& out,
                       std::vector<std::string>& notes, std::string& error,
                       const CableListing* listing) {
    out.clear();
    CableListing own;
    bool listed = listing != nullptr;
    for (const std::string& choice : given) {
        const std::string kind = AllKind(choice);
        if (!kind.empty()) {
            if (!listed) {
                own = ListCables();
                listing = &own;
                listed = true;
            }
            if (!ExpandAll(kind, *listing, out, notes, error)) return false;
            continue;
        }
        std::string cable, count;
        if (SplitCount(choice, cable, count)) {
            const long n = std::strtol(count.c_str(), nullptr, 10);
            for (long i = 0; i < n; ++i)
                out.push_back({cable, cable});
            continue;
        }
        out.push_back({choice, choice});
    }
    // Virtual calculators of one model are numbered; any other cable may carry one transfer.
    std::map<std::string, int> uses;
    for (const ClassMember& m : out)
        ++uses[m.cable];
    std::map<std::string, int> numbered;
    for (ClassMember& m : out) {
        if (uses[m.cable] < 2) continue;
        if (!IsVirtualChoice(m.cable)) {
            error = "the cable " + m.cable + " is named twice: one cable carries one calculator";
            return false;
        }
        char number[16];
        m.number = static_cast<unsigned>(++numbered[m.cable]);
        std::snprintf(number, sizeof number, "#%02u", m.number);
        m.label = m.cable + number;
    }
    if (out.size() > static_cast<std::size_t>(kMaxCount)) {
        error = "at most " + std::to_string(kMaxCount) + " calculators at once, not " +
                std::to_string(out.size());
        return false;
    }
    return true;
}

void ApplyMemberCable(const ClassMember& member, CliOptions& options) {
    options.cables.clear();
    options.port.reset();
    options.device.clear();
    options.cable.clear();
    const std::string prefix = PrefixOf(member.cable);
    if (prefix == "port")
        options.port =
            static_cast<int>(std::strtol(CableArgument(member.cable).c_str(), nullptr, 10));
    else if (prefix == "device")
        options.device = CableArgument(member.cable);
    else
        options.cable = member.cable;
    options.vcalcNumber = member.number > 0 ? member.number - 1 : 0;
    if (!IsVirtualChoice(member.cable)) {
        options.vcalcLoad.clear();
        options.vcalcDump.clear();
        options.vcalcRefuse.reset();
        options.vcalcFault.clear();
    }
}

} // namespace quenbix::cli
