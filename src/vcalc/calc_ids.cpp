// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/calc_ids.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quenbix::vcalc {
namespace {

// The notes' example ID list: its main part and its last word.
constexpr std::uint64_t kExampleMain = 0x0A32CCE301;
constexpr std::uint16_t kExampleTail = 0x1821;
constexpr std::size_t kOversized = 300;

// Each model's IDs apart from the others', each calculator's from the next one's.
std::uint64_t MainPart(Model model, unsigned index) {
    const auto m = static_cast<std::uint64_t>(model) - static_cast<std::uint64_t>(Model::Ti83Plus);
    return (kExampleMain + (m << 32) + static_cast<std::uint64_t>(index) * 0x100) & 0xFFFFFFFFFFull;
}

} // namespace

std::vector<std::uint8_t> DefaultCalculatorId(Model model, unsigned index) {
    const std::uint64_t main = MainPart(model, index);
    switch (SpecOf(model).idRequest) {
    case IdRequest::Ti83Plus: {
        std::vector<std::uint8_t> id = {0x01, 0x00, 0x00, 0x80};
        for (int shift = 32; shift >= 0; shift -= 8)
            id.push_back(static_cast<std::uint8_t>(main >> shift));
        const auto tail = static_cast<std::uint16_t>(kExampleTail + index);
        id.push_back(static_cast<std::uint8_t>(tail));
        id.push_back(static_cast<std::uint8_t>(tail >> 8));
        return id;
    }
    case IdRequest::Ti89: {
        char text[32];
        std::snprintf(text, sizeof text, "%010llX%04X", static_cast<unsigned long long>(main),
                      static_cast<unsigned>((kExampleTail + index) & 0xFFFF));
        return std::vector<std::uint8_t>(text, text + 14);
    }
    case IdRequest::None:
        break;
    }
    return {};
}

std::vector<std::uint8_t> IdAnswer(Model model, const std::vector<std::uint8_t>& id, IdFault fault,
                                   bool usb) {
    const bool plus = SpecOf(model).idRequest == IdRequest::Ti83Plus;
    std::vector<std::uint8_t> out;
    switch (fault) {
    case IdFault::NoIdList:
    case IdFault::SilentId:
        return {};
    case IdFault::None:
        out = id;
        break;
    case IdFault::UnsafeId: {
        const std::string unsafe = "../etc/\x01\x1B[2J..";
        if (plus) {
            // The ID list's header, then seven bytes of the text where the ID's bytes go.
            out = {0x01, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
            std::copy(unsafe.begin(), unsafe.begin() + 7, out.begin() + 4);
        } else {
            out.assign(unsafe.begin(), unsafe.end());
        }
        break;
    }
    case IdFault::OversizedId:
        return std::vector<std::uint8_t>(kOversized, '7');
    }
    if (usb && plus && out.size() == 11)
        return std::vector<std::uint8_t>(out.begin() + 4, out.begin() + 9);
    return out;
}

} // namespace quenbix::vcalc
