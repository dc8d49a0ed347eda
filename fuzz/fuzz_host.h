// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets of the calculator conversations share: a host that answers every
// question from the input's answers byte, and the checks made after each input on the
// directory the files went into: nothing outside it, no temporary or hidden file, and every
// file saved one that info reads whole with its checksums holding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_info.h"
#include "link/host.h"

namespace quenbix::fuzz {

// answers: bit 2 Yes to the questions, bit 3 cancel the save prompts.
class FuzzHost : public LinkHost {
  public:
    explicit FuzzHost(std::uint8_t answers) : answers_(answers) {}
    void SetStatus(std::string_view) override {}
    void SetModelLabel(std::string_view) override {}
    MsgAnswer MessageBox(std::string_view, std::string_view, MsgButtons buttons, MsgIcon) override {
        if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
        return (answers_ & 4) ? MsgAnswer::Yes : MsgAnswer::No;
    }
    PromptResult PromptSaveName(const SavePrompt& prompt, std::string& name, long&) override {
        if (answers_ & 8) return PromptResult::Cancelled;
        name = prompt.title == "Save group file as:" ? "grp" : "chosen";
        return PromptResult::Chosen;
    }
    void PumpEvents() override {}
    ScreenDelivery DeliverScreen(const ScreenBitmap& b) override {
        if (b.width <= 0 || b.height <= 0 ||
            b.bits.size() != static_cast<std::size_t>(b.bytesPerRow) * b.height)
            std::abort();
        return ScreenDelivery::Delivered;
    }
    void RepaintMeter(const Meter&) override {}

  private:
    std::uint8_t answers_;
};

// A directory of its own under /tmp for the target, made once; the files go into its "out".
inline std::filesystem::path FuzzBase(const char* pattern) {
    static const std::filesystem::path base = [pattern] {
        std::string p = pattern;
        if (!mkdtemp(p.data())) std::abort();
        return std::filesystem::path(p);
    }();
    return base;
}

// A temporary file beside a target: "." + name + "." + six characters.
inline bool LooksTemporary(const std::string& name) {
    const auto dot = name.rfind('.');
    return !name.empty() && name[0] == '.' && dot != std::string::npos && dot > 0 &&
           name.size() - dot - 1 == 6;
}

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

// Aborts (a finding) unless base holds only "out", and out only whole calculator files.
inline void CheckDirectory(const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(base))
        if (e.path().filename() != "out") std::abort(); // written outside the directory
    for (const auto& e : fs::directory_iterator(base / "out")) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink() || !e.is_regular_file()) std::abort();
        if (LooksTemporary(name)) std::abort(); // a temporary file left behind
        if (name[0] == '.') std::abort();       // a hidden file
        const files::FileInfo info = files::DescribeFile(ReadAll(e.path()), name);
        // Every file saved is one that info reads whole and send can send back.
        if (!info.error.empty() || info.checksumsOk == false || info.variables.empty())
            std::abort();
    }
}

} // namespace quenbix::fuzz
