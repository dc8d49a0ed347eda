// SPDX-License-Identifier: GPL-3.0-or-later
// Escapes: "%XX" (two upper-case hex digits) stands for the byte XX. '%' itself is always
// escaped, so every "%" in a result starts an escape and the mapping can be undone. The empty
// name becomes "%" alone, which no other name gives; a leading '.' is escaped, so that no name
// gives a hidden file.
#include <cstdio>

#include "files/charset.h"
#include "files/file_layout.h"
#include "files/naming.h"

namespace quenbix::files {

namespace {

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
        // A leading '.' would make a hidden file: escaped, as '/' is.
        if (b == '.' && out.empty()) {
            AppendEscape(out, b);
        } else if (u != 0 && UnicodeToCalcChar(calcType, u) == b) {
            AppendUtf8(out, u);
        } else if (KeptAsIs(b)) {
            out.push_back(ch);
        } else {
            AppendEscape(out, b);
        }
    }
    return out;
}

std::string SafeReceivedFileName(const ReceivedName& formed, std::uint8_t calcType) {
    // The TI-83 Plus family's names are formed safe already (tokens in ASCII, the rest
    // through SafeFileName); a second pass would escape their escapes.
    if (IsTi83PlusCode(calcType)) return formed.name;
    // Every naming rule ends in '.' and a three-character extension.
    const std::size_t dot = formed.name.size() >= 4 ? formed.name.size() - 4 : std::string::npos;
    if (dot == std::string::npos || formed.name[dot] != '.')
        return SafeFileName(formed.name, calcType);
    return SafeFileName(std::string_view(formed.name).substr(0, dot), calcType) +
           formed.name.substr(dot);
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
            char32_t u = 0;
            const std::size_t n = Utf8SequenceAt(fileName, i, u);
            const int code = n ? UnicodeToCalcChar(calcType, u) : -1;
            if (code < 0) return std::nullopt;
            out.push_back(static_cast<char>(code));
            i += n;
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
