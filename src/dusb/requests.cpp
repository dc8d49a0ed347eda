// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/requests.h"

#include <cstdio>

#include "dusb/parameters.h"

namespace quenbix::dusb {
namespace {

// The parameters asked in one request, and their values by id.
bool AskParameters(Session& session, const std::vector<std::uint16_t>& ids,
                   std::vector<Parameter>& out, const std::string& what) {
    VirtualPacket p;
    if (!session.Send(VirtualType::ParameterRequest, EncodeParameterRequest(ids)) ||
        !session.Expect(VirtualType::ParameterData, p, what))
        return false;
    std::string error;
    if (!DecodeParameterData(p.data, out, error))
        return session.Fail(Outcome::Protocol,
                            "The calculator's " + what + " is damaged: " + error + ".");
    if (out.size() != ids.size())
        return session.Fail(Outcome::Protocol,
                            "The calculator answered " + std::to_string(out.size()) +
                                " parameters for the " + std::to_string(ids.size()) + " asked (" +
                                what + ").");
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (out[i].id != ids[i])
            return session.Fail(Outcome::Protocol,
                                "The calculator answered " + ParameterText(out[i].id) + " where " +
                                    ParameterText(ids[i]) + " was asked (" + what + ").");
    return true;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    for (std::uint8_t b : bytes)
        s += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    return s;
}

std::string ShownName(const VarName& n) {
    return n.folder.empty() ? n.name : n.folder + "/" + n.name;
}

} // namespace

bool Begin(Session& session) {
    VirtualPacket p;
    if (!session.Negotiate() || !session.Send(VirtualType::SetMode, EncodeSetMode(Mode::Normal)) ||
        !session.Expect(VirtualType::ModeAcknowledgement, p, "the mode acknowledgement"))
        return false;
    return true;
}

bool Probe(Session& session, UsbCalcInfo& out) {
    if (!Begin(session)) return false;
    const std::vector<std::uint16_t> ids = {param::ProductName, param::MachineId, param::OsVersion,
                                            param::RamFree,     param::FlashFree, param::Battery};
    std::vector<Parameter> params;
    if (!AskParameters(session, ids, params, "parameter data (model, OS version, memory)"))
        return false;
    out.productName = params[0].present ? Text(params[0].value) : "";
    out.machineId = static_cast<std::uint16_t>(ParameterNumber(params[1]).value_or(0));
    out.model = UsbModelFor(out.productName, out.machineId);
    if (params[2].present && params[2].value.size() == 4) {
        const auto& v = params[2].value;
        char text[32];
        std::snprintf(text, sizeof text, "%u.%u.%u", v[0] << 8 | v[1], v[2], v[3]);
        out.osVersion = text;
    }
    if (auto n = ParameterNumber(params[3])) out.freeRam = *n;
    if (auto n = ParameterNumber(params[4])) out.freeArchive = *n;
    if (auto n = ParameterNumber(params[5])) out.batteryGood = *n != 0;
    return true;
}

bool GetCalculatorId(Session& session, std::optional<std::vector<std::uint8_t>>& out) {
    out.reset();
    if (!Begin(session)) return false;
    std::vector<Parameter> params;
    if (!AskParameters(session, {param::CalculatorId}, params, "calculator ID")) return false;
    if (params[0].present) out = std::move(params[0].value);
    return true;
}

bool List(Session& session, const UsbModelSpec& spec, std::vector<UsbEntry>& out) {
    out.clear();
    if (!Begin(session)) return false;
    const std::vector<std::uint16_t> ids = {attr::Type, attr::Archived, attr::Version, attr::Size};
    if (!session.Send(VirtualType::DirectoryRequest, EncodeDirectoryRequest(ids))) return false;
    for (;;) {
        VirtualPacket p;
        if (!session.Receive(p, "the directory listing")) return false;
        if (p.type == static_cast<std::uint16_t>(VirtualType::EndOfTransmission)) return true;
        if (p.type != static_cast<std::uint16_t>(VirtualType::VariableHeader))
            return session.Unexpected(p, "the directory listing");
        VariableHeader h;
        if (!DecodeVariableHeader(p.data, h))
            return session.Fail(Outcome::Protocol,
                                "A directory entry from the calculator is damaged.");
        UsbEntry e;
        e.name = h.name;
        e.typeCode = AttributeNumber(h.attrs, attr::Type).value_or(0);
        e.type = static_cast<std::uint8_t>(e.typeCode);
        e.size = AttributeNumber(h.attrs, attr::Size).value_or(0);
        e.archived = AttributeNumber(h.attrs, attr::Archived).value_or(0) != 0;
        e.version = static_cast<std::uint8_t>(AttributeNumber(h.attrs, attr::Version).value_or(0));
        (void)spec;
        out.push_back(std::move(e));
        // A calculator that lists without end is cut off: no calculator holds this many.
        if (out.size() > 100000)
            return session.Fail(Outcome::Protocol, "The calculator's listing does not end.");
    }
}

bool GetVariable(Session& session, const UsbModelSpec& spec, UsbEntry& entry,
                 std::vector<std::uint8_t>& data) {
    if (!Begin(session)) return false;
    VarRequest r;
    r.name = entry.name;
    r.wanted = {attr::Archived, attr::Version};
    r.given = {NumberAttribute(attr::RequestType, spec.typePrefix | entry.type, 4)};
    const std::string what = ShownName(entry.name);
    VirtualPacket p;
    if (!session.Send(VirtualType::VariableRequest, EncodeVariableRequest(r)) ||
        !session.Expect(VirtualType::VariableHeader, p, "the header of " + what))
        return false;
    VariableHeader h;
    if (!DecodeVariableHeader(p.data, h))
        return session.Fail(Outcome::Protocol,
                            "The header of " + what + " from the calculator is damaged.");
    const auto size = AttributeNumber(h.attrs, attr::Size);
    if (h.name.name != entry.name.name || !size)
        return session.Fail(Outcome::Protocol, "The calculator answered with another variable (" +
                                                   ShownName(h.name) + ") for " + what + ".");
    if (!session.Expect(VirtualType::VariableContents, p, "the contents of " + what)) return false;
    if (p.data.size() != *size)
        return session.Fail(Outcome::Protocol,
                            "The contents of " + what + " hold " + std::to_string(p.data.size()) +
                                " bytes, not the " + std::to_string(*size) + " its header gives.");
    if (auto a = AttributeNumber(h.attrs, attr::Archived)) entry.archived = *a != 0;
    if (auto v = AttributeNumber(h.attrs, attr::Version))
        entry.version = static_cast<std::uint8_t>(*v);
    entry.size = *size;
    data = std::move(p.data);
    return true;
}

bool SendVariable(Session& session, const UsbModelSpec& spec, const UsbEntry& entry,
                  const std::vector<std::uint8_t>& data, bool archive) {
    if (!Begin(session)) return false;
    SendRequest r;
    r.name = entry.name;
    r.size = static_cast<std::uint32_t>(data.size());
    r.attrs = {NumberAttribute(attr::Type, spec.typePrefix | entry.type, 4),
               NumberAttribute(attr::Archived, archive ? 1 : 0, 1),
               NumberAttribute(attr::Version, entry.version, 4)};
    const std::string what = ShownName(entry.name);
    VirtualPacket p;
    if (!session.Send(VirtualType::RequestToSend, EncodeRequestToSend(r)) ||
        !session.Expect(VirtualType::DataAcknowledgement, p, "the answer to sending " + what) ||
        !session.Send(VirtualType::VariableContents, data) ||
        !session.Expect(VirtualType::DataAcknowledgement, p, "the acknowledgement of " + what) ||
        !session.Send(VirtualType::EndOfTransmission, {}))
        return false;
    return true;
}

bool DeleteVariable(Session& session, const UsbModelSpec& spec, const UsbEntry& entry) {
    if (!Begin(session)) return false;
    DeleteRequest r;
    r.name = entry.name;
    r.given = {NumberAttribute(attr::Type, spec.typePrefix | entry.type, 4),
               NumberAttribute(attr::DeleteFlag, 0, 1)};
    VirtualPacket p;
    return session.Send(VirtualType::Delete, EncodeDelete(r)) &&
           session.Expect(VirtualType::DataAcknowledgement, p,
                          "the answer to deleting " + ShownName(entry.name));
}

bool GetScreen(Session& session, const UsbModelSpec& spec, UsbScreen& out) {
    if (!Begin(session)) return false;
    std::vector<Parameter> params;
    if (!AskParameters(session, {param::Screen}, params, "screen contents")) return false;
    if (!params[0].present)
        return session.Fail(Outcome::Protocol, "The calculator does not give its screen.");
    // Sized from the bytes: a length that fits no known screen is refused.
    const std::size_t n = params[0].value.size();
    for (const UsbModelSpec& m : UsbModels()) {
        if (ScreenBytes(m) != n) continue;
        out.width = m.screenWidth;
        out.height = m.screenHeight;
        out.colour = m.colour;
        out.bytes = std::move(params[0].value);
        return true;
    }
    (void)spec;
    return session.Fail(Outcome::Protocol, "The calculator's screen of " + std::to_string(n) +
                                               " bytes fits no screen Quenbix knows (768, 3840 "
                                               "or 153600 bytes).");
}

} // namespace quenbix::dusb
