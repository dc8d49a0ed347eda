// SPDX-License-Identifier: GPL-3.0-or-later
// A PC side (link state, scripted host, meter) joined by the virtual cable to a scripted
// calculator, in a fresh current directory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "cables/virtual_line.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "support/scripted_calculator.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace quenbix::test {

struct TransferFixture : ::testing::Test {
    ScriptedCalculator calc;
    VirtualLine line{&calc};
    LinkState s;
    ScriptedHost host;
    Meter meter{&host, 100};
    TempDir dir;

    TransferFixture() {
        s.Port = &line;
        s.Speed = 0;
        s.MeterCtl = &meter;
        SelectPort(s);
    }
    void SetFileName(const std::string& name) {
        std::snprintf(s.FileName, sizeof s.FileName, "%s", name.c_str());
    }
    // Stops the transfer as the Stop button does, at the first meter report of a data block.
    void StopAtFirstProgress() {
        host.onRepaint = [this](const Meter&) { StopTransfer(s); };
    }
    bool HasMessage(const std::string& part) const {
        for (const auto& m : host.messages)
            if (m.text.find(part) != std::string::npos) return true;
        return false;
    }
};

// The PC against a calculator that follows a script, byte by byte, in a fresh directory: for
// tests that run one such link a case.
struct Scripted {
    explicit Scripted(std::uint8_t calcType) {
        Join();
        SetCalcType(s, calcType);
        s.Transferring = 1;
    }
    explicit Scripted(Model model) {
        Join();
        SetCalcModel(s, model);
        s.Transferring = 1;
    }
    std::string Messages() const {
        std::string all;
        for (const auto& m : host.messages)
            all += m.text + "\n";
        return all;
    }
    TempDir dir;
    ScriptedCalculator calc;
    VirtualLine line{&calc};
    LinkState s;
    ScriptedHost host;

  private:
    void Join() {
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
    }
};

// Acknowledge, clear to send and end of transmission as the calculator or the PC sends them.
inline Bytes Ack(std::uint8_t id) {
    return Packet(id, 0x56);
}
inline Bytes Cts(std::uint8_t id) {
    return Packet(id, 0x09);
}
inline Bytes Eot(std::uint8_t id) {
    return Packet(id, 0x92);
}

} // namespace quenbix::test
