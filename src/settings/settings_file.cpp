// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "link/link_state.h"
#include "settings/profile.h"

namespace quenbix {
namespace {

constexpr const char* kSection = "quenbix";
constexpr std::size_t kStartDirSize = 80;  // FileName: at most 79 characters
constexpr std::size_t kTi89FolderSize = 8; // at most 7 characters

// In place of a value out of range: the nearest end of the range.
constexpr std::int64_t kClamp = INT64_MIN;
// What ReadProfileNumber holds a number at when it runs beyond it.
constexpr std::int64_t kHeldNumber = std::int64_t{1} << 62;

} // namespace

std::string DefaultSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/quenbix/quenbix.ini";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/quenbix/quenbix.ini";
    return "quenbix.ini";
}

std::string LoadSettings(LinkState& s, const std::string& path) {
    std::string warnings;
    auto warn = [&](const std::string& text) { warnings += (warnings.empty() ? "" : "\n") + text; };
    const std::string problem = ProfileFileProblem(path);
    if (!problem.empty())
        warn("The settings file " + path + " " + problem + "; the defaults are used.");

    // A number as the file gives it: beyond what the reading holds (62 bits), the text as
    // written, so that the warning never names a number the user did not write.
    auto written = [&](const char* key, std::int64_t v) {
        if (v != kHeldNumber && v != -kHeldNumber) return std::to_string(v);
        char text[64] = {};
        ReadProfileString(path, kSection, key, "", text, sizeof text);
        std::string shown(text);
        shown.erase(0, shown.find_first_not_of(" \t"));
        shown.erase(shown.find_last_not_of(" \t") + 1);
        return shown;
    };
    // A number outside what its setting holds is reported with the value taken instead; it is
    // never wrapped into another, valid-looking value.
    auto number = [&](const char* key, std::int64_t def, std::int64_t low, std::int64_t high,
                      std::int64_t instead) {
        const std::optional<std::int64_t> v = ReadProfileNumber(path, kSection, key);
        if (!v) return def;
        if (*v >= low && *v <= high) return *v;
        const std::int64_t taken = instead == kClamp ? (*v < low ? low : high) : instead;
        warn("The settings file " + path + " gives " + key + " " + written(key, *v) + ", outside " +
             std::to_string(low) + " to " + std::to_string(high) + "; " + std::to_string(taken) +
             " is used.");
        return taken;
    };
    s.Speed = static_cast<std::uint16_t>(number("speed", 500, 0, 0xFFFF, kClamp));
    const std::optional<std::int64_t> port = ReadProfileNumber(path, kSection, "portnum");
    if (port && (*port < 0 || *port >= kPortCount)) {
        s.PortNum = 0;
        warn("The settings file " + path + " names port " + written("portnum", *port) +
             ", which does not exist (0 to 7); port 0 is used.");
    } else {
        s.PortNum = static_cast<std::int16_t>(port.value_or(0));
    }
    // On/off settings: any value but 0 is on; one beyond 16 bits is taken as on.
    auto flag = [&](const char* key) {
        return static_cast<std::int16_t>(number(key, 0, INT16_MIN, INT16_MAX, 1));
    };
    s.Ti89ToFold = flag("ti89tofold");
    s.Ti89SendFold = flag("ti89sendfold");
    s.Ti89ClipSS = flag("ti89clipss");
    s.Ti89MenuOnly = flag("ti89menuonly");
    s.Ti89Save92 = flag("ti89save92");
    s.Ti86Backup = flag("ti86backup");
    s.InvertLines = flag("invert_lines");
    s.SendToArchive = flag("send_archive");
    SetCalcType(s, static_cast<std::uint8_t>(number("calc_type", 5, 0, 0xFF, 5)));
    // The model among those sharing calc_type (8: TI-89, TI-92 Plus, TI-89 Titanium, Voyage
    // 200); a model whose code is not calc_type is ignored, so calc_type always rules.
    char modelName[16] = {};
    ReadProfileString(path, kSection, "calc_model", "", modelName, sizeof modelName);
    if (const auto model = ParseModel(modelName); model && SpecOf(*model).calcType == s.CalcType)
        SetCalcModel(s, *model);
    static_assert(sizeof s.FileName >= kStartDirSize && sizeof s.Ti89Folder >= kTi89FolderSize);
    ReadProfileString(path, kSection, "start_dir", "", s.FileName, kStartDirSize);
    ReadProfileString(path, kSection, "ti89folder", "main", s.Ti89Folder, kTi89FolderSize);
    return warnings;
}

bool SaveSettings(LinkState& s, const std::string& path, const std::string& startDir,
                  std::string& error) {
    const auto number = [](unsigned value) { return std::to_string(value); };
    // An on/off setting is written as the signed number it is read as (-1 stays -1), so that
    // what is saved loads back the same, without a warning.
    const auto flag = [](std::int16_t value) { return std::to_string(value); };
    const std::pair<const char*, std::string> keys[] = {
        {"speed", number(s.Speed)},
        {"portnum", flag(s.PortNum)},
        {"ti89sendfold", flag(s.Ti89SendFold)},
        {"ti89tofold", flag(s.Ti89ToFold)},
        {"ti89menuonly", flag(s.Ti89MenuOnly)},
        {"ti89save92", flag(s.Ti89Save92)},
        {"ti89clipss", flag(s.Ti89ClipSS)},
        {"ti86backup", flag(s.Ti86Backup)},
        {"invert_lines", flag(s.InvertLines)},
        {"calc_type", number(s.CalcType)},
        {"calc_model", SpecOf(s.CalcModel).calcType == s.CalcType ? SpecOf(s.CalcModel).name : ""},
        {"send_archive", flag(s.SendToArchive)},
        {"ti89folder", std::string(s.Ti89Folder, strnlen(s.Ti89Folder, sizeof s.Ti89Folder))},
        {"start_dir", startDir},
    };
    for (const auto& [key, value] : keys) {
        if (!WriteProfileString(path, kSection, key, value, error)) return false;
    }
    return true;
}

} // namespace quenbix
