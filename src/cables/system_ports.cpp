// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/system_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quenbix {

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::optional<unsigned long> LeadingNumber(const std::string& text, int base) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(begin, &end, base);
    if (end == begin || errno != 0) return std::nullopt;
    return value;
}

std::vector<ListedPort> ListPorts(const std::string& dir, const std::string& prefix) {
    std::vector<ListedPort> ports;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ListedPort port;
        port.name = name;
        port.number = LeadingNumber(digits, 10).value_or(0);
        ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end(),
              [](const ListedPort& a, const ListedPort& b) { return a.number < b.number; });
    return ports;
}

std::string ParportDir(const SystemRoots& roots) {
    return roots.proc + "/sys/dev/parport";
}

std::string ParallelHolder(const SystemRoots& roots, const std::string& parportName) {
    const std::string active =
        ReadFirstLine(ParportDir(roots) + "/" + parportName + "/devices/active");
    return active == "none" ? std::string() : active;
}

} // namespace quenbix
