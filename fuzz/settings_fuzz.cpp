// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the settings file: any text as quenbix.ini must load into bounded members
// with a port that exists, and what is saved from them loads back to the same numbers with
// nothing to warn about.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "link/link_state.h"
#include "settings/settings_file.h"

namespace fs = std::filesystem;
using namespace quenbix;

namespace {

fs::path Base() {
    static const fs::path base = [] {
        char pattern[] = "/tmp/quenbix-settings-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return fs::path(pattern);
    }();
    return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = (Base() / "in.ini").string();
    const std::string back = (Base() / "back.ini").string();
    {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::remove(back);
    LinkState s;
    (void)LoadSettings(s, in);
    if (s.PortNum < 0 || s.PortNum >= kPortCount) std::abort();
    if (strnlen(s.FileName, sizeof s.FileName) >= sizeof s.FileName) std::abort();
    if (strnlen(s.Ti89Folder, sizeof s.Ti89Folder) >= sizeof s.Ti89Folder) std::abort();

    std::string error;
    if (!SaveSettings(s, back, s.FileName, error)) return 0; // a value the line format refuses
    LinkState t;
    if (!LoadSettings(t, back).empty()) std::abort();
    if (t.Speed != s.Speed || t.PortNum != s.PortNum || t.CalcType != s.CalcType ||
        t.Ti89ToFold != s.Ti89ToFold || t.Ti89SendFold != s.Ti89SendFold ||
        t.Ti89ClipSS != s.Ti89ClipSS || t.Ti89MenuOnly != s.Ti89MenuOnly ||
        t.Ti89Save92 != s.Ti89Save92 || t.Ti86Backup != s.Ti86Backup ||
        t.InvertLines != s.InvertLines)
        std::abort();
    return 0;
}
