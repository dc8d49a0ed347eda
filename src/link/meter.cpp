// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/meter.h"

namespace quenbix {

void Meter::SetProgress(std::int32_t count, std::int32_t total) {
    if (LastTotal > 1) {
        RunCount = LastCount;
        RunTotal = LastTotal;
    }
    LastCount = count;
    LastTotal = total;
    // 32-bit signed arithmetic that wraps as the hardware does instead of overflowing.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) *
                                                   static_cast<std::uint32_t>(Width));
    const auto divisor = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) + 1u);
    std::int32_t quotient = 0;
    // A total of -1 would divide by zero; INT_MIN / -1 overflows. Both give an empty bar.
    if (divisor != 0 && !(divisor == -1 && product == INT32_MIN)) quotient = product / divisor;
    const auto length = static_cast<std::int16_t>(static_cast<std::uint16_t>(quotient));
    if (length >= Pos + 15 || length <= Pos - 15 || length == 0) {
        Pos = length;
        if (View) View->RepaintMeter(*this);
    }
}

} // namespace quenbix
