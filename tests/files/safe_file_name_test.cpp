// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include <gtest/gtest.h>

#include "files/charset.h"
#include "files/naming.h"

namespace quenbix::files {
namespace {

// Valid UTF-8 with no control characters, '/', or NUL; not "." or "..".
bool IsSafeName(const std::string& s) {
    if (s.empty() || s == "." || s == "..") return false;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F || b == '/') return false;
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
        if (extra < 0 || i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += 1 + extra;
    }
    return true;
}

bool StaysInside(const std::string& name) {
    const std::filesystem::path dir = "/calc/received";
    const auto p = (dir / name).lexically_normal();
    return p.parent_path() == dir && p.filename() == name;
}

struct Case {
    std::string calc;
    std::uint8_t model;
    std::string file;
};

TEST(SafeFileName, HostileAndForeignNames) {
    using namespace std::string_literals;
    const Case cases[] = {
        {"ABC.85N", 5, "ABC.85N"}, // fine names stay as they are
        {"Connect4 (game).89z", 8, "Connect4 (game).89z"},
        {"a/b.85N", 5, "a%2Fb.85N"},
        {"/etc/passwd", 8, "%2Fetc%2Fpasswd"},
        {"..", 5, "%2E%2E"},
        {".", 6, "%2E"},
        {"../../x", 5, "%2E.%2F..%2Fx"},
        {".hidden", 3, "%2Ehidden"}, // never a hidden file
        {"a.b.", 8, "a.b."},
        {"a\0b"s, 5, "a%00b"},
        {"\x01\x1F\x7F", 5, "%01%1F%7F"},
        {"a\\b", 8, "a%5Cb"},
        {"100%", 5, "100%25"}, // the escape character itself
        {"%41", 5, "%2541"},
        {"", 5, "%"},
        {"\xC1\xFF", 6, "%C1%FF"},  // no documented TI-86 character: escaped
        {"A\x5B", 3, "Aθ"},         // TI-83 θ
        {"A\x5B", 2, "Aθ"},         // TI-82 θ
        {"\x5B", 8, "["},           // on the TI-89 0x5B is '['
        {"\x88\x80\x8C", 8, "θαπ"}, // TI-89 Greek letters
        {"caf\xE9", 9, "café"},     // TI-92 accented letters as in Latin-1
        {"L\x81", 3, "L₁"},         // TI-83 subscript
        {"x\x9A", 8, "x%9A"},       // x-bar has no single Unicode character
        {"\xC1", 3, "%C1"},         // the TI-83's 0xC1 is '[': ASCII, so escaped
    };
    for (const auto& c : cases) {
        const std::string file = SafeFileName(c.calc, c.model);
        EXPECT_EQ(file, c.file) << int(c.model);
        EXPECT_TRUE(IsSafeName(file)) << file;
        EXPECT_TRUE(StaysInside(file)) << file;
        EXPECT_EQ(CalcNameFromSafeFileName(file, c.model), c.calc) << file;
    }
}

TEST(SafeFileName, EveryByteOfEveryModelIsSafeAndReversible) {
    for (std::uint8_t model : {2, 3, 5, 6, 8, 9}) {
        for (int a = 0; a < 256; ++a) {
            for (int b : {0, int{'.'}, int{'/'}, 0x80, 0xFF, a}) {
                const std::string calc = {static_cast<char>(a), static_cast<char>(b)};
                for (const std::string& name : {calc.substr(0, 1), calc}) {
                    const std::string file = SafeFileName(name, model);
                    ASSERT_TRUE(IsSafeName(file)) << int(model) << " " << a << " " << file;
                    ASSERT_TRUE(StaysInside(file)) << file;
                    ASSERT_EQ(CalcNameFromSafeFileName(file, model), name) << file;
                }
            }
        }
    }
}

TEST(SafeFileName, CharsetsAreOneToOneOutsideAscii) {
    for (std::uint8_t model : {2, 3, 5, 6, 8, 9}) {
        for (int code = 0; code < 256; ++code) {
            const char32_t u = CalcCharToUnicode(model, static_cast<std::uint8_t>(code));
            if (u == 0) continue;
            EXPECT_GE(u, 0x80u) << int(model) << " " << code;
            EXPECT_EQ(UnicodeToCalcChar(model, u), code) << int(model) << " " << code;
        }
    }
}

TEST(SafeFileName, ReverseRefusesWhatNoNameGives) {
    EXPECT_FALSE(CalcNameFromSafeFileName("", 5).has_value());
    EXPECT_FALSE(CalcNameFromSafeFileName("a%4", 5).has_value());
    EXPECT_FALSE(CalcNameFromSafeFileName("a%zz", 5).has_value());
    EXPECT_FALSE(CalcNameFromSafeFileName("a/b", 5).has_value());
    EXPECT_FALSE(CalcNameFromSafeFileName("θ", 5).has_value());    // no θ in the TI-85 table here
    EXPECT_FALSE(CalcNameFromSafeFileName("\xC3", 8).has_value()); // cut UTF-8
}

} // namespace
} // namespace quenbix::files
