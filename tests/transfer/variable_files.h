// SPDX-License-Identifier: GPL-3.0-or-later
// Calculator files of one variable for the request tests, written as the receive command
// writes them, to load into the virtual calculator or to send.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "files/writers.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {

// One variable (TI-89/92 family: in the given folder) of data bytes, its header giving their
// size.
inline std::vector<std::uint8_t> OneVariableFile(vcalc::Model m, const std::string& name,
                                                 std::uint8_t type, std::vector<std::uint8_t> data,
                                                 const std::string& folder = "main") {
    using Bytes = std::vector<std::uint8_t>;
    const std::uint8_t ct = vcalc::CalcTypeOf(m);
    if (vcalc::IsTi89Family(m)) {
        files::Ti89Record r;
        std::memcpy(r.bytes, name.data(), name.size());
        r.bytes[8] = type;
        Bytes part = {0, 0, 0, 0, 0, static_cast<std::uint8_t>(data.size())};
        part.insert(part.end(), data.begin(), data.end());
        const std::vector<Bytes> parts = {part};
        const Bytes f(folder.begin(), folder.end());
        return files::WriteTi89VarFile(ct, m == vcalc::Model::Ti92Plus, f, r, parts);
    }
    const files::Ti8xEntryData entry{
        vcalc::BuildVarHeader(m, static_cast<std::uint32_t>(data.size()), type, name), {data}};
    return files::WriteTi8xFile(ct, std::span(&entry, 1));
}

} // namespace quenbix::test
