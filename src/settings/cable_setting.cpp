// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/cable_setting.h"

#include "cables/cable_kinds.h"
#include "settings/profile.h"

namespace quenbix {
namespace {

constexpr const char* kSection = "quenbix";
// Longer than any device path or USB place a user writes; a longer value is refused, not cut.
constexpr std::size_t kMaxChoice = 255;

} // namespace

std::string LoadCableSetting(const std::string& path, std::string& warning) {
    warning.clear();
    char buf[kMaxChoice + 2] = {};
    const std::size_t n = ReadProfileString(path, kSection, kCableKey, "", buf, sizeof buf);
    const std::string value(buf, n);
    if (value.empty()) return {};
    if (n > kMaxChoice) {
        warning = "The settings file " + path + " gives a cable of more than " +
                  std::to_string(kMaxChoice) + " characters: the port of portnum is used.";
        return {};
    }
    const CableKind* kind = FindCableKind(value);
    if (kind == nullptr || kind->prefix == "port") {
        warning = "The settings file " + path + " gives cable '" + value +
                  "', which is no kind of cable: the port of portnum is used.";
        return {};
    }
    return value;
}

bool SaveCableSetting(const std::string& path, const std::string& choice, std::string& error) {
    return WriteProfileString(path, kSection, kCableKey, choice, error);
}

} // namespace quenbix
