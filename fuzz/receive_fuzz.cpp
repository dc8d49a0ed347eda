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
#include <filesystem>
#include <unistd.h>

#include "fuzz_cable.h"
#include "fuzz_host.h"
#include "link/link_state.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"

namespace fs = std::filesystem;
using namespace quenbix;

namespace {

fs::path Base() {
    return fuzz::FuzzBase("/tmp/quenbix-receive-fuzz-XXXXXX");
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
    fuzz::FuzzHost host(data[1]);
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
    fuzz::CheckDirectory(Base());
    return 0;
}
