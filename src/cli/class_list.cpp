// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_list.h"

#include <fstream>
#include <iterator>
#include <map>

#include "transfer/receive_common.h"

namespace quenbix::cli {
namespace {

// A class list of a thousand students takes some 50 KB.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxFolderBytes = 64;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && IsBlank(text[a]))
        ++a;
    while (b > a && IsBlank(text[b - 1]))
        --b;
    return std::string(text.substr(a, b - a));
}

// An ID as it is compared: dashes and spaces left out, letters in upper case.
std::string IdKey(std::string_view id) {
    std::string out;
    for (char c : id) {
        if (c == '-' || c == ' ') continue;
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// The TI-84 Plus family's ID: 14 hex digits on the link port, the first 10 of them over USB.
constexpr std::size_t kUsbIdDigits = 10;
constexpr std::size_t kLinkIdDigits = 14;

} // namespace

bool NamesCable(const std::string& key) {
    return key.find(':') != std::string::npos;
}

bool SameCalculatorId(const std::string& listed, const std::string& told) {
    const std::string a = IdKey(listed), b = IdKey(told);
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    return shorter.size() == kUsbIdDigits && longer.size() == kLinkIdDigits &&
           longer.compare(0, kUsbIdDigits, shorter) == 0 &&
           longer.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::string SafeFolderName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' ||
                            c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
                            c == '\'' || c == '`' || c == '$' || c == '&' || c == ';' || c == '#';
        if (c == ' ' || unsafe)
            out += '_';
        else
            out += c;
    }
    // Hidden, relative (".", "..") or option-like names are not taken as given.
    while (!out.empty() && (out.front() == '.' || out.front() == '-' || out.front() == '_'))
        out.erase(out.begin());
    while (!out.empty() && (out.back() == '.' || out.back() == '_'))
        out.pop_back();
    if (out.size() > kMaxFolderBytes) {
        std::size_t cut = kMaxFolderBytes;
        // Back to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

const ClassListEntry* ClassList::Find(const std::string& label, const std::string& cable) const {
    for (const ClassListEntry& e : entries) {
        if (e.cable == label) return &e;
    }
    for (const ClassListEntry& e : entries) {
        if (e.cable == cable) return &e;
    }
    return nullptr;
}

const ClassListEntry* ClassList::FindById(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (const ClassListEntry& e : entries) {
        if (!NamesCable(e.cable) && IdKey(e.cable) == IdKey(id)) return &e;
    }
    for (const ClassListEntry& e : entries) {
        if (!NamesCable(e.cable) && SameCalculatorId(e.cable, id)) return &e;
    }
    return nullptr;
}

bool ParseClassList(std::string_view text, const std::string& shownPath, ClassList& out,
                    std::string& error) {
    out.entries.clear();
    std::map<std::string, int> cableLine, folderLine;
    int lineNo = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = shownPath + " line " + std::to_string(lineNo) + ": ";
        std::size_t split = 0;
        while (split < line.size() && !IsBlank(line[split]))
            ++split;
        ClassListEntry e;
        e.cable = line.substr(0, split);
        const std::string name = Trim(std::string_view(line).substr(split));
        if (name.empty()) {
            error = where + "a cable or a calculator ID, and a name, are needed, as in "
                            "\"silverlink:1-4 Ada Lovelace\" or \"0A32C-CE301-1821 Ada "
                            "Lovelace\"";
            return false;
        }
        if (name.find('\0') != std::string::npos || e.cable.find('\0') != std::string::npos) {
            error = where + "holds a NUL byte";
            return false;
        }
        e.name = Printable(name);
        e.folder = SafeFolderName(name);
        if (e.folder.empty()) {
            error = where + "the name \"" + e.name + "\" leaves nothing usable as a folder name";
            return false;
        }
        // Two spellings of one ID are one calculator.
        const std::string key = NamesCable(e.cable) ? e.cable : "id " + IdKey(e.cable);
        if (const auto it = cableLine.find(key); it != cableLine.end()) {
            error =
                where + Printable(e.cable) + " is already on line " + std::to_string(it->second);
            return false;
        }
        if (const auto it = folderLine.find(e.folder); it != folderLine.end()) {
            error = where + "\"" + e.name + "\" gives the same folder (" + e.folder + ") as line " +
                    std::to_string(it->second) + ": tell them apart";
            return false;
        }
        cableLine[key] = lineNo;
        folderLine[e.folder] = lineNo;
        out.entries.push_back(std::move(e));
    }
    return true;
}

bool ReadClassList(const std::string& path, ClassList& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the class list " + path;
        return false;
    }
    std::string text;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes) {
            error = "the class list " + path + " is larger than 1 MB: is it the right file?";
            return false;
        }
    }
    return ParseClassList(text, path, out, error);
}

} // namespace quenbix::cli
