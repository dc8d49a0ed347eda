// SPDX-License-Identifier: GPL-3.0-or-later
// The class list: which student's calculator is on which cable, or which calculator is whose.
// A plain text file, one line a calculator: its cable as the summary names it
// ("silverlink:1-4", "virtual:ti85#03") or the calculator's ID as it tells it
// ("0A32C-CE301-1821"), then, after spaces or a tab, the student's name (the rest of the
// line). Empty lines and lines starting with '#' are skipped. An ID matches whatever its
// letters' case and dashes; a TI-84 Plus tells over USB only the first ten digits of the ID
// it tells on its link port, and those match the whole ID too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenbix::cli {

struct ClassListEntry {
    std::string cable;  // the first column: a cable, or a calculator ID (no ':' in it)
    std::string name;   // as written, for the summary (control bytes shown as '?')
    std::string folder; // the name made safe as a folder name
};

struct ClassList {
    std::vector<ClassListEntry> entries;
    // The entry for a calculator by its label or its cable; null when the list has none.
    const ClassListEntry* Find(const std::string& label, const std::string& cable) const;
    // The entry for the calculator ID a calculator told (CalculatorId's text); null for none
    // or an empty ID.
    const ClassListEntry* FindById(const std::string& id) const;
};

// Whether a first column names a cable (it holds the ':' after the cable's kind) rather than
// a calculator ID.
bool NamesCable(const std::string& key);
// Whether a class list's ID and the ID a calculator told are the same calculator's.
bool SameCalculatorId(const std::string& listed, const std::string& told);

// Reads the file; false with a message naming the file and line of what is wrong: a line
// without a name, a cable given twice, two names that give one folder, a file too large.
bool ReadClassList(const std::string& path, ClassList& out, std::string& error);
bool ParseClassList(std::string_view text, const std::string& shownPath, ClassList& out,
                    std::string& error);

// A name or a cable made safe as a single folder name: no '/', no control bytes, none of the
// characters shells and other systems trip on, no leading '.' or '-', spaces as '_', at most
// 64 bytes (never cutting a UTF-8 character); empty when nothing usable is left.
std::string SafeFolderName(std::string_view name);

} // namespace quenbix::cli
