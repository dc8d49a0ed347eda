// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the file layer: every reader and the naming must stay inside their buffers
// on any input, and a safe file name must always lead back to the bytes it came from.
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc fuzz/file_layer_fuzz.cpp \
//       src/files/*.cpp src/link/*.cpp -o file_layer_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "files/calc_file.h"
#include "files/file_info.h"
#include "files/flash_file.h"
#include "files/naming.h"
#include "files/ti83f_file.h"
#include "files/ti83f_names.h"

using namespace quenbix::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const FileInfo info = DescribeFile(bytes, "fuzz");
    (void)RenderInfoJson({info});
    (void)RenderInfoText({info});
    for (std::uint8_t model : {2, 3, 5, 6, 8, 9}) {
        (void)WalkTi8xFile(bytes, model, model == 6 ? 4 : 3, "fuzz");
        (void)NameReceivedVariable(model, bytes);
        const std::string_view name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
        const std::string safe = SafeFileName(name, model);
        if (safe.find('/') != std::string::npos || safe == "." || safe == "..") std::abort();
        const auto back = CalcNameFromSafeFileName(safe, model);
        if (!back || *back != name) std::abort();
    }
    (void)WalkTi89File(bytes, "fuzz");

    // The TI-83 Plus family reader on the input with its signature put in front, and a file
    // it reads must come back from the writer and read again with the same entries.
    std::vector<std::uint8_t> f83(bytes.begin(), bytes.end());
    if (f83.size() >= 8) std::memcpy(f83.data(), "**TI83F*", 8);
    (void)DescribeFile(f83, "fuzz");
    const auto read = ReadTi83fFile(f83, "fuzz");
    if (read.ok()) {
        std::vector<Ti8xEntryData> entries;
        for (const Ti83fEntry& e : read.value->entries) {
            Ti8xEntryData d;
            d.header.assign(f83.begin() + e.header.offset,
                            f83.begin() + e.header.offset + e.header.length);
            for (const Span& b : e.blocks)
                d.blocks.emplace_back(f83.begin() + b.offset, f83.begin() + b.offset + b.length);
            (void)Ti83fDisplayName(e.type, e.name);
            const std::string stem = Ti83fFileStem(e.type, e.name);
            if (stem.find('/') != std::string::npos || stem == "." || stem == "..") std::abort();
            entries.push_back(std::move(d));
        }
        const auto built = BuildTi83fFile(entries, read.value->product);
        if (built.ok()) {
            const auto again = ReadTi83fFile(*built.value, "fuzz");
            if (!again.ok() || again.value->entries.size() != entries.size() ||
                !again.value->checksumOk) {
                std::abort();
            }
        }
    }
    (void)NameReceivedTi83f(bytes, size % 2 == 0);

    // The Flash reader and the Intel HEX decoder, with the signature put in front; a decoded
    // application must come back from the writer and decode to the same segments.
    std::vector<std::uint8_t> fl(bytes.begin(), bytes.end());
    if (fl.size() >= 8) std::memcpy(fl.data(), "**TIFL**", 8);
    (void)DescribeFile(fl, "fuzz");
    (void)IsFlashOsFile(fl);
    (void)DecodeIntelHex(bytes, "fuzz");
    const auto flash = ReadFlashFile(fl, "fuzz");
    if (flash.ok()) {
        const FlashPart& p = flash.value->objectPart();
        const auto image = DecodeFlashPart(fl, p, "fuzz");
        if (image.ok()) {
            (void)SplitFlashBlocks(*image.value, 128, true, 0xFF);
            FlashObject o;
            o.name = "fuzz";
            o.intelHex = p.intelHex();
            o.segments = image.value->segments;
            if (!o.intelHex) o.binary = image.value->segments[0].data;
            const auto built = BuildFlashFile(o);
            if (built.ok()) {
                const auto again = ReadFlashFile(*built.value, "fuzz");
                if (!again.ok()) std::abort();
                const auto back = DecodeFlashPart(*built.value, again.value->objectPart(), "fuzz");
                if (!back.ok() || back.value->size() != image.value->size()) std::abort();
            }
        }
    }
    return 0;
}
