// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/models.h"

#include <array>

namespace quenbix {
namespace {

constexpr std::uint32_t kKb = 1024;

// Memory sizes are the public pages' approximate figures; the TI-83 Plus and 84 Plus rows
// take the base models' archive (their Silver Editions hold 1.5 MB).
// clang-format off
constexpr std::array<ModelSpec, 13> kModels = {{
    // model, name, label, title, family, PC's ID, calculator's ID, CalcType, header,
    // screen {width, height, bytes, visible width, visible height, colour}, memory {RAM, archive},
    // link port, answers requests, version hardware byte, USB, ID request
    {Model::Ti82, "ti82", "TI82", "TI-82", Family::Ti8x, 0x02, 0x82, 2, VarHeader::Name8,
     {96, 64, 768, 96, 64, false}, {28 * kKb, 0}, true, false, -1, {}},
    {Model::Ti83, "ti83", "TI83", "TI-83", Family::Ti8x, 0x03, 0x83, 3, VarHeader::Name8,
     {96, 64, 768, 96, 64, false}, {27 * kKb, 0}, true, true, -1, {}},
    {Model::Ti85, "ti85", "TI85", "TI-85", Family::Ti8x, 0x05, 0x85, 5, VarHeader::Ti85,
     {128, 64, 1024, 128, 64, false}, {28 * kKb, 0}, true, false, -1, {}},
    {Model::Ti86, "ti86", "TI86", "TI-86", Family::Ti8x, 0x06, 0x86, 6, VarHeader::Ti86,
     {128, 64, 1024, 128, 64, false}, {96 * kKb, 0}, true, true, -1, {}},
    {Model::Ti89, "ti89", "TI89,TI92+", "TI-89", Family::Ti89, 0x08, 0x98, 8, VarHeader::Ti89,
     {240, 128, 3840, 160, 100, false}, {188 * kKb, 700 * kKb}, true, true, 3, {}},
    {Model::Ti92, "ti92", "TI92", "TI-92", Family::Ti89, 0x09, 0x89, 9, VarHeader::Ti89,
     {240, 128, 3840, 240, 128, false}, {68 * kKb, 0}, true, true, -1, {}},
    {Model::Ti92Plus, "ti92p", "TI89,TI92+", "TI-92 Plus", Family::Ti89, 0x08, 0x88, 8,
     VarHeader::Ti89, {240, 128, 3840, 240, 128, false}, {188 * kKb, 700 * kKb}, true, true, 1,
     {}},
    {Model::Ti83Plus, "ti83p", "TI83+", "TI-83 Plus", Family::Ti83Plus, 0x23, 0x73, 0x23,
     VarHeader::Ti83Plus, {96, 64, 768, 96, 64, false}, {24 * kKb, 160 * kKb}, true, true, 0,
     {}, IdRequest::Ti83Plus},
    // USB: 250-byte buffer and type prefix 0xF0070000 from the notes; its product name
    // parameter as the Silver Edition's logs give it, without "Silver Edition".
    {Model::Ti84Plus, "ti84p", "TI84+", "TI-84 Plus", Family::Ti83Plus, 0x23, 0x73, 0x23,
     VarHeader::Ti83Plus, {96, 64, 768, 96, 64, false}, {24 * kKb, 480 * kKb}, true, true, 2,
     {0xE003, 0xE008, true, 250, 0xF0070000, "TI-84 Plus", 0x0073}, IdRequest::Ti83Plus},
    // Its link-port IDs are not documented; it is taken to speak as the 84 Plus does.
    {Model::Ti84PlusCSE, "ti84pcse", "TI84+CSE", "TI-84 Plus C Silver Edition", Family::Ti83Plus,
     0x23, 0x73, 0x23, VarHeader::Ti83Plus, {320, 240, 153600, 320, 240, true},
     {21 * kKb, 3584 * kKb}, true, true, -1,
     // USB: product id, buffer size and type prefix not public; the TI-84 Plus's taken.
     {0, 0, true, 250, 0xF0070000, "TI-84 Plus C Silver Edition", 0x0073}, IdRequest::Ti83Plus},
    {Model::Ti89Titanium, "ti89t", "TI89T", "TI-89 Titanium", Family::Ti89, 0x08, 0x98, 8,
     VarHeader::Ti89, {240, 128, 3840, 160, 100, false}, {188 * kKb, 2764 * kKb}, true, true, 9,
     {0xE004, 0, true, 1023, 0xF00C0000, "TI-89 Titanium", 0x0098}, IdRequest::Ti89},
    {Model::Voyage200, "v200", "V200", "Voyage 200", Family::Ti89, 0x08, 0x88, 8,
     VarHeader::Ti89, {240, 128, 3840, 240, 128, false}, {188 * kKb, 2764 * kKb}, true, true, 8,
     {}, IdRequest::Ti89},
    // No link port: it speaks over USB alone. Its files are the TI-83 Plus family's.
    {Model::Ti84PlusCE, "ti84pce", "TI84+CE", "TI-84 Plus CE", Family::Ti83Plus, 0x00, 0x00, 0x23,
     VarHeader::Ti83Plus, {320, 240, 153600, 320, 240, true}, {154 * kKb, 3072 * kKb}, false,
     true, -1,
     // USB: product id, buffer size, type prefix, machine ID and ID parameter not public; the
     // TI-84 Plus's.
     {0, 0, true, 250, 0xF0070000, "TI-84 Plus CE", 0x0073}, IdRequest::Ti83Plus},
}};
// clang-format on

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::span<const ModelSpec> AllModels() {
    return kModels;
}

const ModelSpec& SpecOf(Model model) {
    for (const ModelSpec& m : kModels) {
        if (m.model == model) return m;
    }
    return kModels[2];
}

std::optional<Model> ParseModel(std::string_view text) {
    std::string key;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        key.push_back(c == '+' ? 'p' : Lower(c));
    }
    for (const ModelSpec& m : kModels) {
        if (key == m.name) return m.model;
    }
    return std::nullopt;
}

std::optional<Model> ModelForCalcType(std::uint8_t calcType) {
    for (const ModelSpec& m : kModels) {
        if (m.calcType == calcType && m.linkPort) return m.model;
    }
    return std::nullopt;
}

std::optional<Model> ModelForCalcId(std::uint8_t calcId) {
    for (const ModelSpec& m : kModels) {
        if (m.linkPort && m.calcId == calcId) return m.model;
    }
    return std::nullopt;
}

std::string LinkPortModelNames() {
    std::string out;
    for (const ModelSpec& m : kModels) {
        if (!m.linkPort) continue;
        if (!out.empty()) out += ", ";
        out += m.name;
    }
    return out;
}

} // namespace quenbix
