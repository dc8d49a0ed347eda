// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/link_state.h"

#include <cstdio>

#include "link/packets.h"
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
    if (const auto model = ModelForCalcType(calcType)) return SpecOf(*model).label;
    if (calcType < 8) {
        std::snprintf(buf, sizeof buf, "TI8%c", '0' + calcType);
        return buf;
    }
    if (calcType == kTi89) return "TI89,TI92+";
    if (calcType == kTi92) return "TI92";
    return "TIxx";
}

const char* ModelLabel(const LinkState& s, char (&buf)[16]) {
    const ModelSpec& spec = SpecOf(s.CalcModel);
    if (spec.calcType == s.CalcType) return spec.label;
    return CalcTypeLabel(s.CalcType, buf);
}

void SetCalcModel(LinkState& s, Model model) {
    const ModelSpec& spec = SpecOf(model);
    s.CalcModel = model;
    s.CalcFamily = spec.family;
    s.CalcType = spec.calcType;
}

void SetCalcType(LinkState& s, std::uint8_t calcType) {
    s.CalcType = calcType;
    if (SpecOf(s.CalcModel).calcType == calcType) return;
    if (const auto model = ModelForCalcType(calcType)) SetCalcModel(s, *model);
}

void AdoptMachineId(LinkState& s, std::uint8_t calcId) {
    const ModelSpec& now = SpecOf(s.CalcModel);
    if (now.linkPort && now.calcId == calcId) {
        SetCalcModel(s, s.CalcModel);
        return;
    }
    if (const auto model = ModelForCalcId(calcId)) {
        SetCalcModel(s, *model);
        return;
    }
    SetCalcType(s, NormaliseMachineId(calcId));
}

void StopTransfer(LinkState& s) {
    s.Transferring = 0;
    PortOut(s, s.OutPort, 3);
}

} // namespace quenbix
