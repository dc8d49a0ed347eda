// SPDX-License-Identifier: GPL-3.0-or-later
// Sources: the published character tables of the TI-83 series (large font) and of the
// TI-89/92 series (Latin-1 based, with Greek letters and symbols in 0x80..0x9F). Codes whose
// character has no single Unicode code point (x-bar, the raised -1) are left out, and so is
// every code the tables show as an ASCII character.
#include "files/charset.h"

#include <array>
#include <utility>

namespace quenbix::files {

namespace {

using Charset = std::array<char32_t, 256>;
using Pair = std::pair<std::uint8_t, char32_t>;

// TI-82: its token table gives the letters A..Z and θ; only θ lies outside ASCII.
constexpr Pair kTi82Chars[] = {{0x5B, U'θ'}};

constexpr Pair kTi83Chars[] = {
    {0x01, U'𝘯'}, {0x05, U'▶'}, {0x06, U'⬆'}, {0x07, U'⬇'}, {0x08, U'∫'}, {0x09, U'×'},
    {0x0A, U'▫'}, {0x0B, U'˖'}, {0x0C, U'·'}, {0x0D, U'ᴛ'}, {0x0E, U'³'}, {0x0F, U'𝗙'},
    {0x10, U'√'}, {0x12, U'²'}, {0x13, U'∠'}, {0x14, U'°'}, {0x15, U'ʳ'}, {0x16, U'ᵀ'},
    {0x17, U'≤'}, {0x18, U'≠'}, {0x19, U'≥'}, {0x1A, U'˗'}, {0x1B, U'ᴇ'}, {0x1C, U'→'},
    {0x1D, U'⏨'}, {0x1E, U'↑'}, {0x1F, U'↓'}, {0x24, U'⁴'}, {0x5B, U'θ'}, {0x80, U'₀'},
    {0x81, U'₁'}, {0x82, U'₂'}, {0x83, U'₃'}, {0x84, U'₄'}, {0x85, U'₅'}, {0x86, U'₆'},
    {0x87, U'₇'}, {0x88, U'₈'}, {0x89, U'₉'}, {0x8A, U'Á'}, {0x8B, U'À'}, {0x8C, U'Â'},
    {0x8D, U'Ä'}, {0x8E, U'á'}, {0x8F, U'à'}, {0x90, U'â'}, {0x91, U'ä'}, {0x92, U'É'},
    {0x93, U'È'}, {0x94, U'Ê'}, {0x95, U'Ë'}, {0x96, U'é'}, {0x97, U'è'}, {0x98, U'ê'},
    {0x99, U'ë'}, {0x9A, U'Í'}, {0x9B, U'Ì'}, {0x9C, U'Î'}, {0x9D, U'Ï'}, {0x9E, U'í'},
    {0x9F, U'ì'}, {0xA0, U'î'}, {0xA1, U'ï'}, {0xA2, U'Ó'}, {0xA3, U'Ò'}, {0xA4, U'Ô'},
    {0xA5, U'Ö'}, {0xA6, U'ó'}, {0xA7, U'ò'}, {0xA8, U'ô'}, {0xA9, U'ö'}, {0xAA, U'Ú'},
    {0xAB, U'Ù'}, {0xAC, U'Û'}, {0xAD, U'Ü'}, {0xAE, U'ú'}, {0xAF, U'ù'}, {0xB0, U'û'},
    {0xB1, U'ü'}, {0xB2, U'Ç'}, {0xB3, U'ç'}, {0xB4, U'Ñ'}, {0xB5, U'ñ'}, {0xB6, U'´'},
    {0xB8, U'¨'}, {0xB9, U'¿'}, {0xBA, U'¡'}, {0xBB, U'α'}, {0xBC, U'β'}, {0xBD, U'γ'},
    {0xBE, U'Δ'}, {0xBF, U'δ'}, {0xC0, U'ε'}, {0xC2, U'λ'}, {0xC3, U'μ'}, {0xC4, U'π'},
    {0xC5, U'ρ'}, {0xC6, U'Σ'}, {0xC7, U'σ'}, {0xC8, U'τ'}, {0xC9, U'φ'}, {0xCA, U'Ω'},
    {0xCD, U'˟'}, {0xCE, U'…'}, {0xCF, U'◀'}};

constexpr Pair kTi89Chars[] = {
    {0x80, U'α'}, {0x81, U'β'}, {0x82, U'Γ'}, {0x83, U'γ'}, {0x84, U'Δ'}, {0x85, U'δ'},
    {0x86, U'ε'}, {0x87, U'ζ'}, {0x88, U'θ'}, {0x89, U'λ'}, {0x8A, U'ξ'}, {0x8B, U'Π'},
    {0x8C, U'π'}, {0x8D, U'ρ'}, {0x8E, U'Σ'}, {0x8F, U'σ'}, {0x90, U'τ'}, {0x91, U'φ'},
    {0x92, U'ψ'}, {0x93, U'Ω'}, {0x94, U'ω'}, {0x95, U'ᴇ'}, {0x96, U'ℯ'}, {0x97, U'𝑖'},
    {0x98, U'ʳ'}, {0x99, U'ᵀ'}, {0x9C, U'≤'}, {0x9D, U'≠'}, {0x9E, U'≥'}, {0x9F, U'∠'}};

template <std::size_t N> Charset Build(const Pair (&pairs)[N], bool latin1Letters) {
    Charset c{};
    for (const auto& [code, ch] : pairs)
        c[code] = ch;
    // The accented letters of the TI-89/92 set sit where Latin-1 has them.
    if (latin1Letters) {
        for (int code = 0xC0; code <= 0xFF; ++code)
            c[code] = static_cast<char32_t>(code);
    }
    return c;
}

const Charset* CharsetFor(std::uint8_t calcType) {
    static const Charset ti82 = Build(kTi82Chars, false);
    static const Charset ti83 = Build(kTi83Chars, false);
    static const Charset ti89 = Build(kTi89Chars, true);
    switch (calcType) {
    case 2:
        return &ti82;
    case 3:
    case 0x23: // the TI-83 Plus family shares the TI-83's set
        return &ti83;
    case 8:
    case 9:
        return &ti89;
    default:
        return nullptr;
    }
}

} // namespace

char32_t CalcCharToUnicode(std::uint8_t calcType, std::uint8_t code) {
    const Charset* c = CharsetFor(calcType);
    return c ? (*c)[code] : 0;
}

int UnicodeToCalcChar(std::uint8_t calcType, char32_t ch) {
    const Charset* c = CharsetFor(calcType);
    if (!c || ch < 0x80) return -1;
    for (int code = 0; code < 256; ++code) {
        if ((*c)[code] == ch) return code;
    }
    return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t Utf8SequenceAt(std::string_view s, std::size_t at, char32_t& ch) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) {
        ch = b0;
        return 1;
    }
    const std::size_t extra = b0 >= 0xF5 ? 0 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : 0;
    if (extra == 0 || at + extra >= s.size()) return 0;
    char32_t c = b0 & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = c << 6 | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return 0;
    ch = c;
    return extra + 1;
}

} // namespace quenbix::files
