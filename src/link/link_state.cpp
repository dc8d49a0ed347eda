// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/link_state.h"

#include <cstdio>

#include "link/port.h"

namespace quenbix {

LinkState::LinkState() : TransferBuf(kTransferBufSize, 0) {}

bool IsParallelPort(int portNum) {
    return portNum <= 3;
}

void SelectPort(LinkState& s) {
    if (s.PortNum < 0 || s.PortNum >= kPortCount) s.PortNum = 0;
    const std::uint16_t base = PortTable[static_cast<std::size_t>(s.PortNum)];
    if (IsParallelPort(s.PortNum)) {
        s.OutPort = base;    // data register
        s.InPort = base + 1; // status register
    } else {
        s.OutPort = base + 4; // modem control register
        s.InPort = base + 6;  // modem status register
    }
    PortOut(s, s.OutPort, 3);
}

const char* CalcTypeLabel(std::uint8_t calcType, char (&buf)[16]) {
    if (calcType < 8) {
        std::snprintf(buf, sizeof buf, "TI8%c", '0' + calcType);
        return buf;
    }
    if (calcType == kTi89) return "TI89,TI92+";
    if (calcType == kTi92) return "TI92";
    return "TIxx";
}

void StopTransfer(LinkState& s) {
    s.Transferring = 0;
    PortOut(s, s.OutPort, 3);
}

} // namespace quenbix
