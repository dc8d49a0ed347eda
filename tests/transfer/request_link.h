// SPDX-License-Identifier: GPL-3.0-or-later
// What the request tests share: the PC joined to a virtual calculator, and calculator files
// of one variable, written as the receive command writes them, to load into it or to send.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cables/virtual_line.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {

// The PC joined to a virtual calculator, in a fresh current directory.
struct Link {
    explicit Link(vcalc::Model m) : calc(m), line(&calc) {
        s.Port = &line;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
        SetCalcModel(s, m);
        s.Ti89Save92 = m == vcalc::Model::Ti92Plus;
    }
    // The packets the PC sent, whole.
    std::vector<std::vector<std::uint8_t>> FromPc() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& p : calc.Log())
            if (p.fromPc) out.push_back(p.bytes);
        return out;
    }
    bool HasMessage(const std::string& part) const {
        for (const auto& m : host.messages)
            if (m.text.find(part) != std::string::npos) return true;
        return false;
    }
    // The only message shown, or a note that there were none or several.
    std::string OnlyMessage() const {
        if (host.messages.size() == 1) return host.messages[0].text;
        std::string all = std::to_string(host.messages.size()) + " messages:";
        for (const auto& m : host.messages)
            all += "\n" + m.text;
        return all;
    }
    TempDir dir;
    vcalc::VirtualCalculator calc;
    VirtualLine line;
    LinkState s;
    ScriptedHost host;
};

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
