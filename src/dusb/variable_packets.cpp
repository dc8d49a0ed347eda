// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/variable_packets.h"

#include "dusb/parameters.h"
#include "dusb/raw_packet.h"

namespace quenbix::dusb {
namespace {

bool Take(const std::vector<std::uint8_t>& body, std::size_t at, std::size_t n) {
    return at <= body.size() && body.size() - at >= n;
}

void AppendPart(std::vector<std::uint8_t>& out, const std::string& part) {
    out.push_back(static_cast<std::uint8_t>(part.size()));
    if (part.empty()) return; // a length of 0 is followed by nothing at all
    out.insert(out.end(), part.begin(), part.end());
    out.push_back(0);
}

bool ReadPart(const std::vector<std::uint8_t>& body, std::size_t& at, std::string& out) {
    if (!Take(body, at, 1)) return false;
    const std::size_t n = body[at++];
    out.clear();
    if (n == 0) return true;
    if (!Take(body, at, n + 1) || body[at + n] != 0) return false;
    out.assign(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + n));
    at += n + 1;
    return true;
}

constexpr std::uint8_t kDirectoryTail[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01};
constexpr std::uint8_t kRequestMarker[] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kDeleteTail[] = {0x01, 0x00, 0x00, 0x00, 0x00};

template <std::size_t N>
void AppendBytes(std::vector<std::uint8_t>& out, const std::uint8_t (&b)[N]) {
    out.insert(out.end(), b, b + N);
}

template <std::size_t N>
bool ReadBytes(const std::vector<std::uint8_t>& body, std::size_t& at, const std::uint8_t (&b)[N]) {
    if (!Take(body, at, N)) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (body[at + i] != b[i]) return false;
    at += N;
    return true;
}

} // namespace

void AppendNameBlock(std::vector<std::uint8_t>& out, const VarName& name) {
    AppendPart(out, name.folder);
    AppendPart(out, name.name);
}

bool ReadNameBlock(const std::vector<std::uint8_t>& body, std::size_t& at, VarName& out) {
    return ReadPart(body, at, out.folder) && ReadPart(body, at, out.name);
}

void AppendGiven(std::vector<std::uint8_t>& out, const std::vector<Attribute>& attrs) {
    AppendBe16(out, static_cast<std::uint16_t>(attrs.size()));
    for (const Attribute& a : attrs) {
        AppendBe16(out, a.id);
        AppendBe16(out, static_cast<std::uint16_t>(a.value.size()));
        out.insert(out.end(), a.value.begin(), a.value.end());
    }
}

bool ReadGiven(const std::vector<std::uint8_t>& body, std::size_t& at,
               std::vector<Attribute>& out) {
    out.clear();
    if (!Take(body, at, 2)) return false;
    const std::size_t count = ReadBe16(body.data() + at);
    at += 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (!Take(body, at, 4)) return false;
        Attribute a;
        a.id = ReadBe16(body.data() + at);
        const std::size_t n = ReadBe16(body.data() + at + 2);
        at += 4;
        if (!Take(body, at, n)) return false;
        a.value.assign(body.begin() + static_cast<long>(at),
                       body.begin() + static_cast<long>(at + n));
        at += n;
        out.push_back(std::move(a));
    }
    return true;
}

void AppendAnswered(std::vector<std::uint8_t>& out, const std::vector<Attribute>& attrs) {
    AppendBe16(out, static_cast<std::uint16_t>(attrs.size()));
    for (const Attribute& a : attrs) {
        AppendBe16(out, a.id);
        out.push_back(a.present ? 0 : 1);
        if (!a.present) continue;
        AppendBe16(out, static_cast<std::uint16_t>(a.value.size()));
        out.insert(out.end(), a.value.begin(), a.value.end());
    }
}

bool ReadAnswered(const std::vector<std::uint8_t>& body, std::size_t& at,
                  std::vector<Attribute>& out) {
    out.clear();
    if (!Take(body, at, 2)) return false;
    const std::size_t count = ReadBe16(body.data() + at);
    at += 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (!Take(body, at, 3)) return false;
        Attribute a;
        a.id = ReadBe16(body.data() + at);
        // The flag: 00 present, then the length and the value; anything else, nothing follows.
        a.present = body[at + 2] == 0;
        at += 3;
        if (a.present) {
            if (!Take(body, at, 2)) return false;
            const std::size_t n = ReadBe16(body.data() + at);
            at += 2;
            if (!Take(body, at, n)) return false;
            a.value.assign(body.begin() + static_cast<long>(at),
                           body.begin() + static_cast<long>(at + n));
            at += n;
        }
        out.push_back(std::move(a));
    }
    return true;
}

void AppendWanted(std::vector<std::uint8_t>& out, const std::vector<std::uint16_t>& ids) {
    AppendBe16(out, static_cast<std::uint16_t>(ids.size()));
    for (std::uint16_t id : ids)
        AppendBe16(out, id);
}

bool ReadWanted(const std::vector<std::uint8_t>& body, std::size_t& at,
                std::vector<std::uint16_t>& out) {
    out.clear();
    if (!Take(body, at, 2)) return false;
    const std::size_t count = ReadBe16(body.data() + at);
    at += 2;
    if (!Take(body, at, 2 * count)) return false;
    for (std::size_t i = 0; i < count; ++i, at += 2)
        out.push_back(ReadBe16(body.data() + at));
    return true;
}

const Attribute* FindAttribute(const std::vector<Attribute>& attrs, std::uint16_t id) {
    for (const Attribute& a : attrs)
        if (a.id == id && a.present) return &a;
    return nullptr;
}

std::optional<std::uint32_t> AttributeNumber(const std::vector<Attribute>& attrs,
                                             std::uint16_t id) {
    const Attribute* a = FindAttribute(attrs, id);
    if (!a || a->value.empty() || a->value.size() > 4) return std::nullopt;
    std::uint32_t v = 0;
    for (std::uint8_t b : a->value)
        v = v << 8 | b;
    return v;
}

Attribute NumberAttribute(std::uint16_t id, std::uint32_t value, int bytes) {
    Attribute a;
    a.id = id;
    for (int i = bytes - 1; i >= 0; --i)
        a.value.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return a;
}

std::vector<std::uint16_t> ListingAttributes() {
    return {attr::Type, attr::Archived, attr::AppVarCreator,
            attr::Size, attr::Locked,   attr::Unknown42};
}

std::vector<std::uint8_t> EncodeDirectoryRequest(const std::vector<std::uint16_t>& ids) {
    std::vector<std::uint8_t> body;
    AppendBe32(body, static_cast<std::uint32_t>(ids.size()));
    for (std::uint16_t id : ids)
        AppendBe16(body, id);
    AppendBytes(body, kDirectoryTail);
    return body;
}

bool DecodeDirectoryRequest(const std::vector<std::uint8_t>& body,
                            std::vector<std::uint16_t>& ids) {
    ids.clear();
    if (body.size() < 4) return false;
    const std::uint32_t count = ReadBe32(body.data());
    if (count > 0xFFFF || body.size() != 4 + 2 * std::size_t{count} + sizeof kDirectoryTail)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(ReadBe16(body.data() + 4 + 2 * i));
    std::size_t at = 4 + 2 * std::size_t{count};
    return ReadBytes(body, at, kDirectoryTail);
}

std::vector<std::uint8_t> EncodeVariableHeader(const VariableHeader& h) {
    std::vector<std::uint8_t> body;
    AppendNameBlock(body, h.name);
    AppendAnswered(body, h.attrs);
    return body;
}

bool DecodeVariableHeader(const std::vector<std::uint8_t>& body, VariableHeader& out) {
    std::size_t at = 0;
    return ReadNameBlock(body, at, out.name) && ReadAnswered(body, at, out.attrs) &&
           at == body.size();
}

std::vector<std::uint8_t> EncodeRequestToSend(const SendRequest& r) {
    std::vector<std::uint8_t> body;
    AppendNameBlock(body, r.name);
    AppendBe32(body, r.size);
    body.push_back(0x01);
    AppendGiven(body, r.attrs);
    return body;
}

bool DecodeRequestToSend(const std::vector<std::uint8_t>& body, SendRequest& out) {
    std::size_t at = 0;
    if (!ReadNameBlock(body, at, out.name) || !Take(body, at, 5) || body[at + 4] != 0x01)
        return false;
    out.size = ReadBe32(body.data() + at);
    at += 5;
    return ReadGiven(body, at, out.attrs) && at == body.size();
}

std::vector<std::uint8_t> EncodeVariableRequest(const VarRequest& r) {
    std::vector<std::uint8_t> body;
    AppendNameBlock(body, r.name);
    AppendBytes(body, kRequestMarker);
    AppendWanted(body, r.wanted);
    AppendGiven(body, r.given);
    AppendBe16(body, 0);
    return body;
}

bool DecodeVariableRequest(const std::vector<std::uint8_t>& body, VarRequest& out) {
    std::size_t at = 0;
    constexpr std::uint8_t kEnd[] = {0x00, 0x00};
    return ReadNameBlock(body, at, out.name) && ReadBytes(body, at, kRequestMarker) &&
           ReadWanted(body, at, out.wanted) && ReadGiven(body, at, out.given) &&
           ReadBytes(body, at, kEnd) && at == body.size();
}

std::vector<std::uint8_t> EncodeDelete(const DeleteRequest& r) {
    std::vector<std::uint8_t> body;
    AppendNameBlock(body, r.name);
    AppendGiven(body, r.given);
    AppendBytes(body, kDeleteTail);
    return body;
}

bool DecodeDelete(const std::vector<std::uint8_t>& body, DeleteRequest& out) {
    std::size_t at = 0;
    return ReadNameBlock(body, at, out.name) && ReadGiven(body, at, out.given) &&
           ReadBytes(body, at, kDeleteTail) && at == body.size();
}

std::vector<std::uint8_t> EncodeSetMode(Mode mode, std::uint32_t value) {
    std::vector<std::uint8_t> body;
    AppendBe16(body, mode == Mode::Startup ? 1 : mode == Mode::Basic ? 2 : 3);
    AppendBe16(body, 1);
    AppendBe16(body, 0);
    AppendBe32(body, value);
    return body;
}

std::optional<Mode> DecodeSetMode(const std::vector<std::uint8_t>& body, std::uint32_t& value) {
    if (body.size() != 10 || ReadBe16(body.data() + 2) != 1 || ReadBe16(body.data() + 4) != 0)
        return std::nullopt;
    value = ReadBe32(body.data() + 6);
    switch (ReadBe16(body.data())) {
    case 1:
        return Mode::Startup;
    case 2:
        return Mode::Basic;
    case 3:
        return Mode::Normal;
    default:
        return std::nullopt;
    }
}

} // namespace quenbix::dusb
