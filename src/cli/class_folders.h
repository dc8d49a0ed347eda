// SPDX-License-Identifier: GPL-3.0-or-later
// The folder of each calculator of a class set: named by the student of the class list that
// names its cable or its ID, else by its cable and the ID it told, else by its cable alone.
// The names are made safe (a calculator's ID is whatever it sends), and no two calculators
// get one folder, not even two that tell the same ID.
#pragma once

#include <set>
#include <string>

namespace quenbix::cli {

// A folder name from a cable: "virtual:ti85#03" gives "virtual-ti85-03".
std::string FolderOfCable(const std::string& label);
// The cable's folder name with the ID after it ("silverlink-1-4_0A32C-CE301-1821"): of the ID
// only letters, digits and '-' are kept, any other run of bytes becomes one '_'. The cable's
// name alone when nothing of the ID is left.
std::string FolderOfCableAndId(const std::string& label, const std::string& id);

class ClassFolders {
  public:
    // A student's folder of the class list: kept for the calculator that is the student's.
    void Reserve(const std::string& name);
    // The name when it is free, else the first free of name-2, name-3, ...; a reserved name is
    // free only to its student (own). Names differing only in case are one name, as they are
    // on the file systems of USB sticks.
    std::string Take(const std::string& name, bool own);

  private:
    std::set<std::string> used_, reserved_; // in lower case
};

} // namespace quenbix::cli
