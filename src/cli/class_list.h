// SPDX-License-Identifier: GPL-3.0-or-later
// The class list: which student's calculator is on which cable. A plain text file, one line a
// calculator: its cable as the summary names it ("silverlink:1-4", "virtual:ti85#03"), then,
// after spaces or a tab, the student's name (the rest of the line). Empty lines and lines
// starting with '#' are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenbix::cli {

struct ClassListEntry {
    std::string cable;
    std::string name;   // as written, for the summary (control bytes shown as '?')
    std::string folder; // the name made safe as a folder name
};

struct ClassList {
    std::vector<ClassListEntry> entries;
    // The entry for a calculator by its label or its cable; null when the list has none.
    const ClassListEntry* Find(const std::string& label, const std::string& cable) const;
};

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
