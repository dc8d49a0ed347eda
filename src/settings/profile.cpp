// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quenbix {
namespace {

std::string_view Trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// True for a "[name]" line, with the name.
bool SectionOf(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return false;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// A settings file is a few hundred bytes; reading stops here, so that a device or a huge
// file named as the settings file cannot exhaust memory.
constexpr std::size_t kMaxProfileSize = 1 << 20;

struct ProfileLines {
    bool read = false;     // the file existed and was read
    bool tooLarge = false; // only its first kMaxProfileSize bytes were read
    std::vector<std::string> lines;
};

// Opens a settings file for reading without ever blocking (a FIFO would wait for a writer)
// and only when it is a regular file. -1 with the reason in why, empty when it is missing.
int OpenRegular(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A missing file (or a dangling link to one) simply gives the defaults.
        why = errno == ENOENT ? std::string() : std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // /dev/null is the usual way to say "no settings file": it reads as an empty one.
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) return fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode)    ? "is a directory"
              : S_ISFIFO(st.st_mode) ? "is a FIFO"
                                     : "is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

ProfileLines ReadLines(const std::string& path) {
    ProfileLines out;
    std::string why;
    const int fd = OpenRegular(path, why);
    if (fd < 0) return out;
    out.read = true;
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kMaxProfileSize) break;
    }
    ::close(fd);
    if (text.size() > kMaxProfileSize) {
        out.tooLarge = true;
        text.resize(kMaxProfileSize);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.lines.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// Finds the value of key in section; false when the file, section or key is missing.
bool FindValue(const std::string& path, std::string_view section, std::string_view key,
               std::string& value) {
    const ProfileLines file = ReadLines(path);
    bool inSection = false;
    for (const std::string& line : file.lines) {
        std::string_view name;
        if (SectionOf(line, name)) {
            inSection = SameName(name, section);
            continue;
        }
        std::string_view k, v;
        if (inSection && KeyOf(line, k, v) && SameName(k, key)) {
            value.assign(v);
            return true;
        }
    }
    return false;
}

bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = "cannot create the directory " + target.parent_path().string() + ": " +
                    ec.message();
            return false;
        }
    }
    // Only a regular file is replaced: renaming over a device or a FIFO given as the settings
    // file (/dev/null) would put a plain file in its place.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        error = "cannot write " + path + ": it is not a regular file";
        return false;
    }
    // Not "." + ...: GCC 12's false -Wrestrict.
    std::string tempName(1, '.');
    tempName += target.filename().string();
    tempName += ".XXXXXX";
    const std::string pattern = (target.parent_path() / tempName).string();
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    if (::fchmod(fd, mode) != 0) {
        // Not a failure: the file is still written, only with the temporary's permissions.
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.data(), path.c_str()) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.data());
    }
    return ok;
}

bool Breaks(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string ProfileFileProblem(const std::string& path) {
    std::string why;
    const int fd = OpenRegular(path, why);
    if (fd >= 0) ::close(fd);
    if (why.empty()) return {};
    return why.rfind("is ", 0) == 0 ? why : "cannot be read (" + why + ")";
}

std::optional<std::int64_t> ReadProfileNumber(const std::string& path, std::string_view section,
                                              std::string_view key) {
    std::string value;
    if (!FindValue(path, section, key, value) || value.empty()) return std::nullopt;
    std::size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    unsigned base = 10;
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Kept in 64 bits and held at the largest value rather than wrapped.
    constexpr std::uint64_t kHeld = std::uint64_t{1} << 62;
    std::uint64_t n = 0;
    for (; i < value.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(value[i]));
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        n = n >= kHeld / base ? kHeld : n * base + digit;
    }
    const auto v = static_cast<std::int64_t>(n);
    return negative ? -v : v;
}

int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int def) {
    const std::optional<std::int64_t> v = ReadProfileNumber(path, section, key);
    if (!v) return def;
    // The window system's integer read keeps the low 32 bits.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
}

std::size_t ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view def, char* buf,
                              std::size_t size) {
    if (size == 0) return 0;
    std::string value;
    std::string_view text = def;
    if (FindValue(path, section, key, value)) {
        text = value;
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            text = text.substr(1, text.size() - 2);
        }
    }
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return n;
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string& error) {
    if (Breaks(section) || Breaks(key) || Breaks(value) || Trim(key).empty() ||
        key.find_first_of("=[") != std::string_view::npos ||
        section.find(']') != std::string_view::npos) {
        error = "the key or value does not fit on one settings line";
        return false;
    }
    ProfileLines file = ReadLines(path);
    std::error_code ec;
    if (!file.read && std::filesystem::exists(path, ec)) {
        error = "cannot read " + path;
        return false;
    }
    if (file.tooLarge) {
        error = path + " is too large to be a settings file; it was left as it is";
        return false;
    }
    std::vector<std::string>& lines = file.lines;
    const std::string entry = std::string(key) + "=" + std::string(value);

    // Where the section starts and where its last key line is.
    std::ptrdiff_t start = -1, insertAt = -1;
    bool done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view name;
        if (SectionOf(lines[i], name)) {
            if (start >= 0) break; // the section ended
            if (SameName(name, section)) start = insertAt = static_cast<std::ptrdiff_t>(i);
            continue;
        }
        if (start < 0) continue;
        std::string_view k, v;
        if (KeyOf(lines[i], k, v)) {
            if (SameName(k, key)) {
                lines[i] = entry;
                done = true;
            }
            insertAt = static_cast<std::ptrdiff_t>(i);
        }
    }
    if (!done) {
        if (start < 0) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            std::string header(1, '['); // not "[" + ...: GCC 12's false -Wrestrict
            header += section;
            header += ']';
            lines.push_back(std::move(header));
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + insertAt + 1, entry);
        }
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return WriteWhole(path, text, error);
}

} // namespace quenbix
