// SPDX-License-Identifier: GPL-3.0-or-later
// The file browser's listing over the Linux file system, as plain code: the program's current
// directory changes with every listing, as received files are written into it and names from
// the file list are relative to it. Where another system lists drives, the directory list
// offers the home folder, the root and mounted media.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quenbix::ui {

constexpr std::size_t kFileSpecSize = 85; // FileSpec: 84 characters and the terminator

// The part after the last '/'; the whole path when it has none.
const char* FileNamePart(const char* path);
// The same, for status texts.
const char* AfterLastSlash(const char* path);
bool HasWildcards(const char* name);

// A DOS-style wildcard match, without regard to case: '*' any run, '?' any one character;
// "*.*" matches every name, also one without a dot.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// An entry of the directory list: what it shows, and the path fragment a selection of it
// puts into the file-name box ("sub/", "../", "/media/me/USB/").
struct DirEntry {
    std::string text; // "[sub]", "[..]", "[-~-]" (home), "[-/-]" (root), "[-/media/me/USB-]"
    std::string fragment;
};

struct Listing {
    std::string directory;             // the new current directory
    std::vector<std::string> files;    // ordinary, not hidden files matching the name part, sorted
    std::vector<DirEntry> directories; // parent, subdirectories (sorted), then the places
};

// Lists a path: its directory part (if any) becomes the current directory, and the files of
// that directory matching the path's name part are listed, with its subdirectories and the
// places. False, with the current directory unchanged, when the directory part is not a
// directory that can be listed.
bool ListPath(const std::string& path, Listing& out);

// Where a user goes besides the subdirectories: home, the root, mounted media (read from
// mountsFile, the kernel's list of mounts: those under /media, /run/media and /mnt).
std::vector<DirEntry> ListPlaces(const std::string& mountsFile = "/proc/mounts");

// Resolves a typed name to a full path against the current directory without opening
// anything: "~/" is the home folder, "." and ".." are resolved, a final '/' is kept. False for
// a name that cannot be a path (empty, or holding a zero byte).
bool ResolveName(const std::string& name, std::string& out);

// The order of a file manager's lists: without regard to case, runs of digits by their value
// ("file2" before "file10"); names equal but for case in byte order.
bool NaturalLess(const std::string& a, const std::string& b);

// The current directory; empty when it cannot be read.
std::string CurrentDirectory();

} // namespace quenbix::ui
