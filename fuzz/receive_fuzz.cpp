// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the receive commands: ReceiveVars (through HandleReceive), ReceiveGroup and
// ScreenShot against a calculator whose every byte comes from the input (command bytes,
// lengths up to 0xFFFF, names with '/', ".." and control bytes, early ends, bad checksums).
// After each input: nothing was written outside the receive directory, no temporary or
// half-written file is left, no link was made, and every file saved reads back whole with its
// checksums holding.
//
// Input: byte 0 chooses the command (receive, receive-group, screenshot), byte 1 the answers
// (bit 0 Ti89Save92, bit 1 Ti89ClipSS, bit 2 Yes to questions, bit 3 cancel the save
// prompts); the rest is what the calculator sends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/file_info.h"
#include "fuzz_cable.h"
#include "link/host.h"
#include "link/link_state.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"

namespace fs = std::filesystem;
using namespace quenbix;

namespace {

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

fs::path Base() {
    static const fs::path base = [] {
        char pattern[] = "/tmp/quenbix-receive-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return fs::path(pattern);
    }();
    return base;
}

// A temporary file beside a target: "." + name + "." + six characters.
bool LooksTemporary(const std::string& name) {
    const auto dot = name.rfind('.');
    return !name.empty() && name[0] == '.' && dot != std::string::npos && dot > 0 &&
           name.size() - dot - 1 == 6;
}

void CheckDirectory() {
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(Base()))
        if (e.path().filename() != "out") std::abort(); // written outside the receive directory
    for (const auto& e : fs::directory_iterator(Base() / "out")) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink() || !e.is_regular_file()) std::abort();
        if (LooksTemporary(name)) std::abort(); // a temporary file left behind
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        const files::FileInfo info = files::DescribeFile(bytes, name);
        // Every file saved is one that info reads whole and send can send back.
        if (!info.error.empty() || info.checksumsOk == false || info.variables.empty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const fs::path out = Base() / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    if (::chdir(out.c_str()) != 0) std::abort();

    fuzz::FuzzCable cable(std::span(data + 2, size - 2));
    LinkState s;
    s.Bytes = &cable;
    s.Speed = 0;
    s.Ti89Save92 = data[1] & 1;
    s.Ti89ClipSS = (data[1] >> 1) & 1;
    FuzzHost host(data[1]);
    s.Transferring = 1;
    switch (data[0] % 3) {
    case 0:
        HandleReceive(s, host);
        break;
    case 1:
        HandleReceiveGroup(s, host);
        break;
    default:
        HandleScreenShot(s, host);
        break;
    }
    if (::chdir(Base().c_str()) != 0) std::abort();
    CheckDirectory();
    return 0;
}
