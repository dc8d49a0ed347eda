// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/parameters.h"

#include <cstdio>

#include "dusb/raw_packet.h"

namespace quenbix::dusb {

std::string ParameterText(std::uint16_t id) {
    switch (id) {
    case param::ProductNumber:
        return "product number";
    case param::ProductName:
        return "product name";
    case param::CalculatorId:
        return "calculator ID";
    case param::HardwareVersion:
        return "hardware version";
    case param::MachineId:
        return "machine ID";
    case param::BootVersion:
        return "boot version";
    case param::OsPresent:
        return "OS present";
    case param::OsVersion:
        return "OS version";
    case param::RamFree:
        return "free RAM";
    case param::FlashFree:
        return "free archive";
    case param::LcdWidth:
        return "screen width";
    case param::LcdHeight:
        return "screen height";
    case param::Screen:
        return "screen contents";
    case param::Clock:
        return "clock";
    case param::Battery:
        return "battery";
    default:
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "parameter 0x%04X", id);
    return text;
}

std::vector<std::uint8_t> EncodeParameterRequest(const std::vector<std::uint16_t>& ids) {
    std::vector<std::uint8_t> body;
    AppendBe16(body, static_cast<std::uint16_t>(ids.size()));
    for (std::uint16_t id : ids)
        AppendBe16(body, id);
    return body;
}

std::vector<std::uint8_t> EncodeParameterData(const std::vector<Parameter>& params) {
    std::vector<std::uint8_t> body;
    AppendBe16(body, static_cast<std::uint16_t>(params.size()));
    for (const Parameter& p : params) {
        AppendBe16(body, p.id);
        body.push_back(p.present ? 0 : 1);
        if (!p.present) continue;
        AppendBe16(body, static_cast<std::uint16_t>(p.value.size() & 0xFFFF));
        body.insert(body.end(), p.value.begin(), p.value.end());
    }
    return body;
}

bool DecodeParameterData(const std::vector<std::uint8_t>& body, std::vector<Parameter>& out,
                         std::string& error) {
    out.clear();
    if (body.size() < 2) {
        error = "parameter data without its count";
        return false;
    }
    const std::size_t count = ReadBe16(body.data());
    std::size_t at = 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (body.size() - at < 3) {
            error = "parameter data cut short at parameter " + std::to_string(i + 1) + " of " +
                    std::to_string(count);
            return false;
        }
        Parameter p;
        p.id = ReadBe16(body.data() + at);
        p.present = body[at + 2] == 0;
        at += 3;
        if (p.present) {
            if (body.size() - at < 2) {
                error = "parameter data cut short in the length of " + ParameterText(p.id);
                return false;
            }
            std::size_t length = ReadBe16(body.data() + at);
            at += 2;
            // A value too long for its 16-bit length (a colour screen of 153,600 bytes) is the
            // last one and runs to the end of the packet: the length holds its low 16 bits.
            const std::size_t rest = body.size() - at;
            if (i + 1 == count && rest > length && (rest - length) % 0x10000 == 0) length = rest;
            if (rest < length) {
                error = "parameter data cut short in the value of " + ParameterText(p.id);
                return false;
            }
            p.value.assign(body.begin() + static_cast<long>(at),
                           body.begin() + static_cast<long>(at + length));
            at += length;
        }
        out.push_back(std::move(p));
    }
    if (at != body.size()) {
        error = "parameter data with " + std::to_string(body.size() - at) +
                " bytes after its last parameter";
        return false;
    }
    return true;
}

bool DecodeParameterRequest(const std::vector<std::uint8_t>& body,
                            std::vector<std::uint16_t>& ids) {
    ids.clear();
    if (body.size() < 2) return false;
    const std::size_t count = ReadBe16(body.data());
    if (body.size() != 2 + 2 * count) return false;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(ReadBe16(body.data() + 2 + 2 * i));
    return true;
}

std::optional<std::uint64_t> ParameterNumber(const Parameter& p) {
    if (!p.present || p.value.empty() || p.value.size() > 8) return std::nullopt;
    std::uint64_t v = 0;
    for (std::uint8_t b : p.value)
        v = v << 8 | b;
    return v;
}

} // namespace quenbix::dusb
