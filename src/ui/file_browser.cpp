// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_browser.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace quenbix::ui {

const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

const char* AfterLastSlash(const char* path) {
    return FileNamePart(path);
}

bool HasWildcards(const char* name) {
    return std::strpbrk(name, "*?") != nullptr;
}

namespace {

bool MatchFrom(const char* p, const char* n) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*')
                ++p;
            if (!p[1]) return true;
            for (const char* rest = n; *rest; ++rest) {
                if (MatchFrom(p + 1, rest)) return true;
            }
            return MatchFrom(p + 1, n + std::strlen(n));
        }
        if (!*n) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*n))) {
            return false;
        }
        ++n;
    }
    return *n == '\0';
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) : std::string();
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Octal escapes of /proc/mounts (\040 for a blank).
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // A path that names no file lists every file, as a directory name alone does (the first
    // start, with no directory saved, lists the start directory whole).
    if (pattern.empty() || pattern == "*.*") return true;
    return MatchFrom(pattern.c_str(), name.c_str());
}

std::vector<DirEntry> ListPlaces(const std::string& mountsFile) {
    std::vector<DirEntry> places;
    const std::string home = HomeDirectory();
    if (!home.empty()) places.push_back({"[-~-]", WithSlash(home)});
    places.push_back({"[-/-]", "/"});
    std::ifstream mounts(mountsFile);
    std::string line;
    std::vector<std::string> media;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point)) continue;
        point = Unescape(point);
        for (const char* root : {"/media/", "/run/media/", "/mnt/"}) {
            if (point.rfind(root, 0) == 0 && point.size() > std::strlen(root)) {
                media.push_back(point);
                break;
            }
        }
    }
    std::sort(media.begin(), media.end());
    media.erase(std::unique(media.begin(), media.end()), media.end());
    for (const std::string& point : media)
        places.push_back({"[-" + point + "-]", WithSlash(point)});
    return places;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    const auto lower = [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            // Runs of digits compare by their value: without leading zeros, the longer is the
            // larger; of equal length, the first digit that differs decides.
            std::size_t ea = i, eb = j;
            while (ea < a.size() && std::isdigit(static_cast<unsigned char>(a[ea])))
                ++ea;
            while (eb < b.size() && std::isdigit(static_cast<unsigned char>(b[eb])))
                ++eb;
            std::size_t za = i, zb = j;
            while (za + 1 < ea && a[za] == '0')
                ++za;
            while (zb + 1 < eb && b[zb] == '0')
                ++zb;
            if (ea - za != eb - zb) return ea - za < eb - zb;
            const int c = a.compare(za, ea - za, b, zb, eb - zb);
            if (c != 0) return c < 0;
            i = ea;
            j = eb;
            continue;
        }
        if (lower(ca) != lower(cb)) return lower(ca) < lower(cb);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    // Equal but for case or leading zeros: byte order, so that the order is total.
    return a < b;
}

std::string CurrentDirectory() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

bool ListPath(const std::string& path, Listing& out) {
    const std::size_t slash = path.rfind('/');
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (dir.rfind("~/", 0) == 0) {
        const std::string home = HomeDirectory();
        if (home.empty()) return false;
        dir = home + dir.substr(1);
    }
    const std::string previous = CurrentDirectory();
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) return false;

    std::error_code ec;
    fs::directory_iterator it(".", ec);
    if (ec) {
        // Listed nothing: the directory stays as it was (if it still exists).
        if (!dir.empty() && !previous.empty()) (void)!::chdir(previous.c_str());
        return false;
    }
    Listing listing;
    listing.directory = CurrentDirectory();
    std::vector<std::string> subdirs;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue; // hidden
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            subdirs.push_back(name);
        } else if (entry.is_regular_file(typeError) && WildcardMatch(pattern, name)) {
            listing.files.push_back(name);
        }
    }
    std::sort(listing.files.begin(), listing.files.end(), NaturalLess);
    std::sort(subdirs.begin(), subdirs.end(), NaturalLess);
    if (listing.directory != "/") listing.directories.push_back({"[..]", "../"});
    for (const std::string& d : subdirs)
        listing.directories.push_back({"[" + d + "]", d + "/"});
    for (DirEntry& place : ListPlaces())
        listing.directories.push_back(std::move(place));
    out = std::move(listing);
    return true;
}

bool ResolveName(const std::string& name, std::string& out) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    std::string full = name;
    if (full == "~" || full.rfind("~/", 0) == 0) {
        const std::string home = HomeDirectory();
        if (home.empty()) return false;
        full = home + full.substr(1);
    }
    if (full[0] != '/') {
        const std::string cwd = CurrentDirectory();
        if (cwd.empty()) return false;
        full = WithSlash(cwd) + full;
    }
    const bool trailing = full.back() == '/';
    std::string normal = fs::path(full).lexically_normal().string();
    // "/a/b/.." normalises to "/a/"; a name ending in a slash keeps it.
    if (normal.size() > 1 && normal.back() == '/' && !trailing) {
        const std::string last = fs::path(full).filename().string();
        if (last != ".." && last != ".") normal.pop_back();
    }
    if (trailing && normal.back() != '/') normal += '/';
    out = normal;
    return true;
}

} // namespace quenbix::ui
