// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_folders.h"

#include "cli/class_list.h"

namespace quenbix::cli {
namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IdCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

} // namespace

std::string FolderOfCable(const std::string& label) {
    std::string text;
    for (char c : label) {
        const char d = c == ':' || c == '/' || c == '#' || c == '\\' ? '-' : c;
        if (d == '-' && !text.empty() && text.back() == '-') continue;
        text += d;
    }
    const std::string folder = SafeFolderName(text);
    return folder.empty() ? "calculator" : folder;
}

std::string FolderOfCableAndId(const std::string& label, const std::string& id) {
    std::string part;
    for (char c : id) {
        if (IdCharacter(c))
            part += c;
        else if (!part.empty() && part.back() != '_')
            part += '_';
    }
    while (!part.empty() && (part.back() == '_' || part.back() == '-'))
        part.pop_back();
    while (!part.empty() && part.front() == '-')
        part.erase(part.begin());
    const std::string cable = FolderOfCable(label);
    if (part.empty()) return cable;
    const std::string folder = SafeFolderName(cable + "_" + part);
    return folder.empty() ? cable : folder;
}

void ClassFolders::Reserve(const std::string& name) {
    reserved_.insert(Lower(name));
}

std::string ClassFolders::Take(const std::string& name, bool own) {
    const auto taken = [&](const std::string& candidate) {
        const std::string key = Lower(candidate);
        return used_.count(key) > 0 || (reserved_.count(key) > 0 && !(own && candidate == name));
    };
    std::string candidate = name;
    for (int n = 2; taken(candidate); ++n)
        candidate = name + "-" + std::to_string(n);
    used_.insert(Lower(candidate));
    return candidate;
}

} // namespace quenbix::cli
