// SPDX-License-Identifier: GPL-3.0-or-later
// The bodies of the virtual packets that name a variable: the name block (folder and name,
// each a length byte, the bytes and a 00), attribute lists (wanted: ids; given: id, length,
// value; answered: id, flag, and length and value when present), and the listing, request to
// send, variable request and delete built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenbix::dusb {

struct Attribute {
    std::uint16_t id = 0;
    bool present = true; // answered lists only: false when the calculator has it not
    std::vector<std::uint8_t> value;
};

struct VarName {
    std::string folder; // the TI-89 Titanium's folder; empty on the TI-84 Plus family and apps
    std::string name;
};

void AppendNameBlock(std::vector<std::uint8_t>& out, const VarName& name);
// Reads a name block at at; false when it is cut short or a part lacks its closing 00.
bool ReadNameBlock(const std::vector<std::uint8_t>& body, std::size_t& at, VarName& out);

void AppendGiven(std::vector<std::uint8_t>& out, const std::vector<Attribute>& attrs);
bool ReadGiven(const std::vector<std::uint8_t>& body, std::size_t& at, std::vector<Attribute>& out);
void AppendAnswered(std::vector<std::uint8_t>& out, const std::vector<Attribute>& attrs);
bool ReadAnswered(const std::vector<std::uint8_t>& body, std::size_t& at,
                  std::vector<Attribute>& out);
void AppendWanted(std::vector<std::uint8_t>& out, const std::vector<std::uint16_t>& ids);
bool ReadWanted(const std::vector<std::uint8_t>& body, std::size_t& at,
                std::vector<std::uint16_t>& out);

const Attribute* FindAttribute(const std::vector<Attribute>& attrs, std::uint16_t id);
// A big-endian number of 1 to 4 bytes, or none.
std::optional<std::uint32_t> AttributeNumber(const std::vector<Attribute>& attrs, std::uint16_t id);
Attribute NumberAttribute(std::uint16_t id, std::uint32_t value, int bytes);

// The attributes a listing asks for, in the logged order: type, archived, AppVar creator, size,
// locked, and 0042.
std::vector<std::uint16_t> ListingAttributes();

// Directory listing request: count (4), ids, 00 01 00 01 00 01 01.
std::vector<std::uint8_t> EncodeDirectoryRequest(const std::vector<std::uint16_t>& ids);
bool DecodeDirectoryRequest(const std::vector<std::uint8_t>& body, std::vector<std::uint16_t>& ids);

// Variable header: name block, answered attributes.
struct VariableHeader {
    VarName name;
    std::vector<Attribute> attrs;
};
std::vector<std::uint8_t> EncodeVariableHeader(const VariableHeader& h);
bool DecodeVariableHeader(const std::vector<std::uint8_t>& body, VariableHeader& out);

// Request to send: name block, size (4), 01, given attributes.
struct SendRequest {
    VarName name;
    std::uint32_t size = 0;
    std::vector<Attribute> attrs;
};
std::vector<std::uint8_t> EncodeRequestToSend(const SendRequest& r);
bool DecodeRequestToSend(const std::vector<std::uint8_t>& body, SendRequest& out);

// Variable request: name block, 01 FF FF FF FF, wanted ids, given attributes, 00 00.
struct VarRequest {
    VarName name;
    std::vector<std::uint16_t> wanted;
    std::vector<Attribute> given;
};
std::vector<std::uint8_t> EncodeVariableRequest(const VarRequest& r);
bool DecodeVariableRequest(const std::vector<std::uint8_t>& body, VarRequest& out);

// Delete: name block, given attributes, 01 00 00 00 00.
struct DeleteRequest {
    VarName name;
    std::vector<Attribute> given;
};
std::vector<std::uint8_t> EncodeDelete(const DeleteRequest& r);
bool DecodeDelete(const std::vector<std::uint8_t>& body, DeleteRequest& out);

// Ping / set mode.
enum class Mode { Startup, Basic, Normal };
constexpr std::uint32_t kPingValue = 2000;
std::vector<std::uint8_t> EncodeSetMode(Mode mode, std::uint32_t value = kPingValue);
// The mode named by a set mode body, none for a body of another shape.
std::optional<Mode> DecodeSetMode(const std::vector<std::uint8_t>& body, std::uint32_t& value);

} // namespace quenbix::dusb
