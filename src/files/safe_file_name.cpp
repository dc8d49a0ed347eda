// Escapes: "%XX" (two upper-case hex digits) stands for the byte XX. '%' itself is always
// escaped, so every "%" in a result starts an escape and the mapping can be undone. The empty
// name becomes "%" alone, which no other name gives.
#include <cstdio>

#include "files/charset.h"
#include "files/naming.h"

namespace quenbix::files {

namespace {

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

// Decodes one UTF-8 character at `i`, moving `i` past it; 0 for a malformed sequence.
char32_t NextUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= s.size()) return 0;
    char32_t c = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = c << 6 | (b & 0x3F);
    }
    i += 1 + extra;
    return c;
}

bool KeptAsIs(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '/' && b != '\\' && b != '%';
}

void AppendEscape(std::string& out, unsigned char b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    out += buf;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string SafeFileName(std::string_view calcName, std::uint8_t calcType) {
    if (calcName.empty()) return "%";
    if (calcName == "." || calcName == "..") {
        std::string out;
        for (std::size_t i = 0; i < calcName.size(); ++i)
            AppendEscape(out, '.');
        return out;
    }
    std::string out;
    for (char ch : calcName) {
        const auto b = static_cast<unsigned char>(ch);
        const char32_t u = CalcCharToUnicode(calcType, b);
        if (u != 0 && UnicodeToCalcChar(calcType, u) == b) {
            AppendUtf8(out, u);
        } else if (KeptAsIs(b)) {
            out.push_back(ch);
        } else {
            AppendEscape(out, b);
        }
    }
    return out;
}

std::optional<std::string> CalcNameFromSafeFileName(std::string_view fileName,
                                                    std::uint8_t calcType) {
    if (fileName == "%") return std::string();
    if (fileName.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < fileName.size();) {
        const auto b = static_cast<unsigned char>(fileName[i]);
        if (b == '%') {
            if (i + 2 >= fileName.size()) return std::nullopt;
            const int hi = HexValue(fileName[i + 1]);
            const int lo = HexValue(fileName[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 3;
        } else if (b >= 0x80) {
            const char32_t u = NextUtf8(fileName, i);
            const int code = u ? UnicodeToCalcChar(calcType, u) : -1;
            if (code < 0) return std::nullopt;
            out.push_back(static_cast<char>(code));
        } else if (KeptAsIs(b)) {
            out.push_back(static_cast<char>(b));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace quenbix::files
