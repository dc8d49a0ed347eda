// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/read_back.h"

#include "files/file_info.h"
#include "files/file_layout.h"

namespace quenbix::files {

std::string ReadBackProblem(std::span<const std::uint8_t> bytes, std::size_t variables,
                            const std::string& file) {
    const FileInfo info = DescribeFile(bytes, file);
    if (!info.error.empty()) return info.error;
    if (info.checksumsOk == false) return "its checksums would not hold";
    // A TI-8x data section over 65,535 bytes would have its length field wrapped.
    if (info.model && LayoutFamily(*info.model) == Family::Ti8x &&
        bytes.size() - kTi8xHeaderSize - 2 > 0xFFFF) {
        return "its data section of " + std::to_string(bytes.size() - kTi8xHeaderSize - 2) +
               " bytes is more than the 65,535 the file's length field counts";
    }
    // A Flash file holds one object (an application, a system), not variables.
    const std::size_t held = info.flash ? 1 : info.variables.size();
    if (held != variables) {
        return "it would read back as " + std::to_string(held) + " variables, not " +
               std::to_string(variables);
    }
    return {};
}

} // namespace quenbix::files
