// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's half of a conversation with the virtual calculator, driven by hand through the link
// layer: the packets are built, sent and read here so that their bytes can be checked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cables/virtual_line.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/port.h"
#include "link/wire.h"
#include "support/scripted_host.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::vcalc::test {

using Bytes = std::vector<std::uint8_t>;

// Sits between the line and the calculator and records what the calculator drove.
struct DriveRecorder : LinePeer {
    explicit DriveRecorder(VirtualCalculator& c) : calc(c) {}
    std::uint8_t Step(std::uint8_t pc) override {
        ++accesses;
        const std::uint8_t d = calc.Step(pc);
        if (drives.empty() || drives.back() != d) drives.push_back(d);
        return d;
    }
    bool WaitForChange(std::uint8_t pc, std::chrono::microseconds max, int stopFd) override {
        return calc.WaitForChange(pc, max, stopFd);
    }
    // Bits the calculator began to send: each one pulls a line from the released state.
    int PullsFromReleased() const {
        int n = 0;
        for (std::size_t i = 1; i < drives.size(); ++i)
            n += drives[i - 1] == 3 && drives[i] != 3;
        return n;
    }
    VirtualCalculator& calc;
    std::vector<std::uint8_t> drives;
    long accesses = 0;
};

struct ReadPacket {
    std::uint8_t id = 0;
    std::uint8_t cmd = 0;
    std::uint16_t length = 0;
    Bytes data;
    std::uint16_t checksum = 0;
    bool ChecksumRight() const { return checksum == ChecksumOf(data.data(), data.size()); }
};

struct PcSide {
    explicit PcSide(Model m) : calc(m), recorder(calc), line(&recorder) {
        calc.SetClock(clock);
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        SetCalcModel(s, m);
    }

    // A data-carrying packet from the PC, framed in TransferBuf as the send command does.
    void SendPacket(std::uint8_t cmd, const Bytes& data) {
        std::memcpy(s.TransferBuf.data() + 2, data.data(), data.size());
        ASSERT_TRUE(FrameTransferBuf(s, static_cast<std::uint16_t>(data.size())));
        SendTransferBuf(s, host, cmd, static_cast<std::uint16_t>(data.size()), false);
    }
    void SendShort(std::uint8_t cmd) {
        for (std::uint8_t b : {s.CalcType, cmd, std::uint8_t{0}, std::uint8_t{0}})
            SendByte(s, host, b);
    }
    // Reads one packet; data and checksum follow when withData.
    ReadPacket Read(bool withData) {
        ReadPacket p;
        std::uint8_t h[4] = {};
        GetBlock(s, host, h, 4, false);
        p.id = h[0];
        p.cmd = h[1];
        p.length = static_cast<std::uint16_t>(h[2] | (h[3] << 8));
        if (withData) {
            p.data.resize(p.length);
            GetBlock(s, host, p.data.data(), p.length, false);
            std::uint8_t c[2] = {};
            GetBlock(s, host, c, 2, false);
            p.checksum = static_cast<std::uint16_t>(c[0] | (c[1] << 8));
        }
        return p;
    }

    // The calculator's time runs only as the test says, or as the PC's waits sleep on it.
    ManualClock clock;
    VirtualCalculator calc;
    DriveRecorder recorder;
    VirtualLine line;
    LinkState s;
    quenbix::test::ScriptedHost host;
};

// A small variable of each model: its header as the model lays it out, and its data.
inline Variable SampleVariable(Model m, const std::string& name, std::uint8_t seed) {
    Bytes data;
    for (int i = 0; i < 12; ++i)
        data.push_back(static_cast<std::uint8_t>(seed + 37 * i));
    if (IsTi89Family(m)) {
        Bytes part = {0, 0, 0, 0, 0, static_cast<std::uint8_t>(data.size())};
        part.insert(part.end(), data.begin(), data.end());
        return DecodeVariable(
            m,
            BuildVarHeader(m, static_cast<std::uint32_t>(data.size() + 2), 0x00, "main\\" + name),
            {part});
    }
    return DecodeVariable(m, BuildVarHeader(m, static_cast<std::uint32_t>(data.size()), 0x00, name),
                          {data});
}

// Small calculator files made with the writers: a TI-85 real "ABC" and a TI-89 string in main.
inline Bytes Ti85File() {
    const files::Ti8xEntryData entry{BuildVarHeader(Model::Ti85, 7, 0, "ABC"),
                                     {{5, 0, 1, 2, 3, 4, 5}}};
    return files::WriteTi8xFile(5, std::span(&entry, 1));
}

// A string variable in main, in the file a model's own receive writes (attribute: 1 locked,
// 3 archived).
inline Bytes Ti89File(const char* name, Model model = Model::Ti89, std::uint8_t attribute = 0) {
    files::Ti89Record r;
    std::memcpy(r.bytes, name, std::strlen(name));
    r.bytes[8] = 0x0C; // a string
    r.bytes[9] = attribute;
    const std::vector<Bytes> parts = {{0, 0, 0, 0, 0, 3, 'x', 'y', 'z'}};
    const Bytes folder = {'m', 'a', 'i', 'n'};
    return files::WriteTi89VarFile(model, model == Model::Ti92Plus, folder, r, parts);
}

constexpr Model kAllModels[] = {Model::Ti82,        Model::Ti83,         Model::Ti85,
                                Model::Ti86,        Model::Ti89,         Model::Ti92,
                                Model::Ti92Plus,    Model::Ti83Plus,     Model::Ti84Plus,
                                Model::Ti84PlusCSE, Model::Ti89Titanium, Model::Voyage200};

inline std::string ModelParamName(const ::testing::TestParamInfo<Model>& info) {
    return ModelName(info.param);
}

} // namespace quenbix::vcalc::test
