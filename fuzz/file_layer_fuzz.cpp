// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the file layer: every reader and the naming must stay inside their buffers
// on any input, and a safe file name must always lead back to the bytes it came from.
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc fuzz/file_layer_fuzz.cpp \
//       src/files/*.cpp src/link/*.cpp -o file_layer_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "files/calc_file.h"
#include "files/file_info.h"
#include "files/naming.h"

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
    return 0;
}
