// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port.h"

#include "link/link_state.h"

namespace quenbix {

void PortOut(LinkState& s, std::uint16_t address, std::uint8_t value) {
    if (s.Port) s.Port->Out(address, value);
}

std::uint8_t PortIn(LinkState& s, std::uint16_t address) {
    return s.Port ? s.Port->In(address) : kLinesMask;
}

} // namespace quenbix
