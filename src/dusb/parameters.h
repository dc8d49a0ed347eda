// SPDX-License-Identifier: GPL-3.0-or-later
// The ids of the calculator's parameters (asked with a parameter request) and of a variable's
// attributes (in listings, requests to send, variable requests and deletes), and the parameter
// data answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenbix::dusb {

namespace param {
constexpr std::uint16_t ProductNumber = 0x0001;
constexpr std::uint16_t ProductName = 0x0002;
constexpr std::uint16_t CalculatorId = 0x0003;
constexpr std::uint16_t HardwareVersion = 0x0004;
constexpr std::uint16_t Language = 0x0006;
constexpr std::uint16_t SubLanguage = 0x0007;
constexpr std::uint16_t MachineId = 0x0008;
constexpr std::uint16_t BootVersion = 0x0009;
constexpr std::uint16_t OsPresent = 0x000A;
constexpr std::uint16_t OsVersion = 0x000B;
constexpr std::uint16_t RamPresent = 0x000C;
constexpr std::uint16_t RamUser = 0x000D;
constexpr std::uint16_t RamFree = 0x000E;
constexpr std::uint16_t FlashPresent = 0x000F;
constexpr std::uint16_t FlashUser = 0x0010;
constexpr std::uint16_t FlashFree = 0x0011;
constexpr std::uint16_t AppPagesMax = 0x0012;
constexpr std::uint16_t AppPagesFree = 0x0013;
constexpr std::uint16_t LcdWidth = 0x001E;
constexpr std::uint16_t LcdHeight = 0x001F;
constexpr std::uint16_t Screen = 0x0022;
constexpr std::uint16_t ClockOn = 0x0024;
constexpr std::uint16_t Clock = 0x0025;
constexpr std::uint16_t DateFormat = 0x0027;
constexpr std::uint16_t Clock24Hour = 0x0028;
constexpr std::uint16_t Battery = 0x002D;
constexpr std::uint16_t AtHomeScreen = 0x0037;
} // namespace param

namespace attr {
constexpr std::uint16_t Size = 0x0001;
constexpr std::uint16_t Type = 0x0002;
constexpr std::uint16_t Archived = 0x0003;
constexpr std::uint16_t Unknown4 = 0x0004;
constexpr std::uint16_t AppVarCreator = 0x0005;
constexpr std::uint16_t Version = 0x0008;
constexpr std::uint16_t RequestType = 0x0011; // the type, as a variable request gives it
constexpr std::uint16_t DeleteFlag = 0x0013;
constexpr std::uint16_t Locked = 0x0041;
constexpr std::uint16_t Unknown42 = 0x0042;
} // namespace attr

// "OS version", "free RAM", "parameter 0x0042", for messages.
std::string ParameterText(std::uint16_t id);

// One parameter of an answer: its value, or none when the calculator has it not.
struct Parameter {
    std::uint16_t id = 0;
    bool present = false;
    std::vector<std::uint8_t> value;
};

// The body of a parameter request for these ids.
std::vector<std::uint8_t> EncodeParameterRequest(const std::vector<std::uint16_t>& ids);
std::vector<std::uint8_t> EncodeParameterData(const std::vector<Parameter>& params);
// Decodes a parameter data answer; false (error says where) when it is cut short or holds
// more than its count. The last value may be longer than a 16-bit length states (the colour
// screens): it then runs to the end of the body, its length field holding the low 16 bits.
bool DecodeParameterData(const std::vector<std::uint8_t>& body, std::vector<Parameter>& out,
                         std::string& error);
// Decodes a parameter request's ids; false when its count does not fit it.
bool DecodeParameterRequest(const std::vector<std::uint8_t>& body, std::vector<std::uint16_t>& ids);

// A big-endian number of 1 to 8 bytes, or none for another size.
std::optional<std::uint64_t> ParameterNumber(const Parameter& p);

} // namespace quenbix::dusb
