// SPDX-License-Identifier: GPL-3.0-or-later
// Sources: the system-variable tokens of the TI-83 Plus token table (5C matrices, 5D lists,
// 5E equations, 60 pictures, 61 graph databases, AA strings) and the 84 Plus C SE image token
// 3C; the type codes and extensions of the family's file-format notes.
#include "files/ti83f_names.h"

#include <array>
#include <cstdio>

#include "files/charset.h"

namespace quenbix::files {

namespace {

// The TI-83 character set is the family's; its code 3 selects it in the charset tables.
constexpr std::uint8_t kCharsetModel = 3;

std::string Hex(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    return buf;
}

std::string Escape(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    return buf;
}

// A plain name: the bytes before the first zero, at most 8.
std::string PlainBytes(std::span<const std::uint8_t> name) {
    std::string s;
    for (std::size_t i = 0; i < name.size() && i < 8 && name[i] != 0; ++i)
        s.push_back(static_cast<char>(name[i]));
    return s;
}

std::string DisplayText(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        const char32_t u = CalcCharToUnicode(kCharsetModel, b);
        if (u != 0) {
            AppendUtf8(out, u);
        } else if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.push_back(ch);
        } else {
            out += Hex(b);
        }
    }
    return out;
}

// The token families of the name field: the type codes that use them, the first byte and
// the word that stands before the index.
enum class Token { None, Matrix, List, Equation, Picture, Gdb, String, Image, Settings };

Token TokenFor(std::uint8_t type) {
    switch (type) {
    case 0x01:
    case 0x0D:
        return Token::List;
    case 0x02:
        return Token::Matrix;
    case 0x03:
        return Token::Equation;
    case 0x04:
        return Token::String;
    case 0x07:
        return Token::Picture;
    case 0x08:
        return Token::Gdb;
    case 0x0F:
    case 0x10:
    case 0x11:
        return Token::Settings;
    case 0x1A:
        return Token::Image;
    default:
        return Token::None;
    }
}

// A decoded token name: the display form and the file-name form, or nothing when the bytes
// are not that family's token.
struct TokenName {
    bool ok = false;
    std::string display;
    std::string stem;
};

TokenName Numbered(const char* word, std::uint8_t index, std::uint8_t count) {
    TokenName t;
    t.ok = true;
    if (index < count) {
        // Index 0 is 1, ..., index 9 is 0 (Pic1..Pic9, Pic0).
        const int n = index == 9 ? 0 : index + 1;
        t.display = word + std::to_string(n);
        t.stem = t.display;
    } else {
        t.display = word + Hex(index);
        t.stem = word + Escape(index);
    }
    return t;
}

TokenName Equation(std::uint8_t index) {
    TokenName t;
    t.ok = true;
    if (index >= 0x10 && index <= 0x19) {
        t.display = std::string("Y").append(std::to_string(index == 0x19 ? 0 : index - 0x10 + 1));
    } else if (index >= 0x20 && index <= 0x2B) {
        const int k = index - 0x20;
        t.display = std::string(k % 2 ? "Y" : "X") + std::to_string(k / 2 + 1) + "T";
    } else if (index >= 0x40 && index <= 0x45) {
        t.display = std::string("r").append(std::to_string(index - 0x40 + 1));
    } else if (index >= 0x80 && index <= 0x82) {
        t.display = std::string(1, static_cast<char>('u' + (index - 0x80)));
    } else {
        t.display = std::string("Y").append(Hex(index));
        t.stem = std::string("Y").append(Escape(index));
        return t;
    }
    t.stem = t.display;
    return t;
}

TokenName DecodeToken(std::uint8_t type, std::span<const std::uint8_t> name) {
    const std::uint8_t b0 = name.size() > 0 ? name[0] : 0;
    const std::uint8_t b1 = name.size() > 1 ? name[1] : 0;
    switch (TokenFor(type)) {
    case Token::Settings: {
        static const char* const kWords[] = {"Window", "RclWindow", "TblSet"};
        TokenName t{true, kWords[type - 0x0F], kWords[type - 0x0F]};
        return t;
    }
    case Token::Matrix:
        if (b0 != 0x5C) return {};
        if (b1 < 10) {
            const char letter = static_cast<char>('A' + b1);
            return {true, std::string("[") + letter + "]", std::string(1, letter)};
        }
        return {true, std::string("[").append(Hex(b1)).append("]"),
                std::string("M").append(Escape(b1))};
    case Token::List:
        if (b0 != 0x5D) return {};
        if (b1 < 0x41) return Numbered("L", b1, 6);
        {
            // A named list: up to 5 characters after the token, shown with the small L.
            const std::string rest = PlainBytes(name.subspan(1));
            TokenName t;
            t.ok = true;
            t.display = std::string("\u029F").append(DisplayText(rest));
            t.stem = std::string("L").append(SafeFileName(rest, kCharsetModel));
            return t;
        }
    case Token::Equation:
        if (b0 != 0x5E) return {};
        return Equation(b1);
    case Token::String:
        if (b0 != 0xAA) return {};
        return Numbered("Str", b1, 10);
    case Token::Picture:
        if (b0 != 0x60) return {};
        return Numbered("Pic", b1, 10);
    case Token::Gdb:
        if (b0 != 0x61) return {};
        return Numbered("GDB", b1, 10);
    case Token::Image:
        if (b0 != 0x3C) return {};
        return Numbered("Image", b1, 10);
    case Token::None:
        break;
    }
    return {};
}

struct TypeRow {
    std::uint8_t type;
    const char* extension;
    const char* words;
};

constexpr TypeRow kTypes[] = {
    {0x00, "8xn", "real"},
    {0x01, "8xl", "real list"},
    {0x02, "8xm", "matrix"},
    {0x03, "8xy", "equation"},
    {0x04, "8xs", "string"},
    {0x05, "8xp", "program"},
    {0x06, "8xp", "protected program"},
    {0x07, "8xi", "picture"},
    {0x08, "8xd", "graph database"},
    {0x0B, "8xy", "new equation"},
    {0x0C, "8xc", "complex"},
    {0x0D, "8xl", "complex list"},
    {0x0F, "8xw", "window settings"},
    {0x10, "8xz", "saved window settings"},
    {0x11, "8xt", "table setup"},
    {0x13, "8xb", "backup"},
    {0x15, "8xv", "application variable"},
    {0x17, "8xo", "group"},
    {0x1A, "8ca", "image"},
    {0x1B, "8xc", "exact complex fraction"},
    {0x1C, "8xn", "exact real radical"},
    {0x1D, "8xc", "exact complex radical"},
    {0x1E, "8xc", "exact complex pi"},
    {0x1F, "8xc", "exact complex pi fraction"},
    {0x20, "8xn", "exact real pi"},
    {0x21, "8xn", "exact real pi fraction"},
    {0x23, "8xu", "operating system"},
    {0x24, "8xk", "application"},
    {0x25, "8xq", "certificate"},
};

const TypeRow* RowFor(std::uint8_t type) {
    for (const TypeRow& row : kTypes) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

} // namespace

std::string Ti83fDisplayName(std::uint8_t type, std::span<const std::uint8_t> name) {
    const TokenName t = DecodeToken(type, name);
    if (t.ok) return t.display;
    const std::string plain = PlainBytes(name);
    return plain.empty() ? std::string("\\x00") : DisplayText(plain);
}

std::string Ti83fFileStem(std::uint8_t type, std::span<const std::uint8_t> name) {
    const TokenName t = DecodeToken(type, name);
    if (t.ok) return t.stem;
    return SafeFileName(PlainBytes(name), kCharsetModel);
}

std::string Ti83fExtension(std::uint8_t type, bool colour) {
    if (type == 0x07 && colour) return "8ci";
    const TypeRow* row = RowFor(type);
    return row ? row->extension : "8x_";
}

std::string Ti83fTypeName(std::uint8_t type) {
    const TypeRow* row = RowFor(type);
    if (row) return row->words;
    char buf[16];
    std::snprintf(buf, sizeof buf, "type 0x%02X", type);
    return buf;
}

ReceivedName NameReceivedTi83f(std::span<const std::uint8_t> record, bool colour) {
    ReceivedName r;
    if (record.size() < 5) return r; // no type code: the user names the file
    const std::uint8_t type = record[4];
    r.named = true;
    if (type == 0x13) {
        r.backup = true;
        r.name = "BACKUP." + Ti83fExtension(type, colour);
        return r;
    }
    const auto name = record.subspan(5, std::min<std::size_t>(8, record.size() - 5));
    r.name = Ti83fFileStem(type, name) + "." + Ti83fExtension(type, colour);
    return r;
}

} // namespace quenbix::files
