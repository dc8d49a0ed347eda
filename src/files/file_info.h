// SPDX-License-Identifier: GPL-3.0-or-later
// What `quenbix-cli info` tells about calculator files: model, kind, variables and whether
// the checksums hold. Damaged and unreadable files are described with the error, never
// crashed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenbix::files {

struct VariableInfo {
    std::string name;                  // readable form of the calculator's bytes (SafeFileName)
    std::optional<std::string> folder; // TI-89/92 only
    std::uint8_t type = 0;
    std::string extension; // what the naming tables give it; empty for a model without one
    std::size_t size = 0;  // data bytes (all parts of a backup)
    // TI-83 Plus family: what the type holds, the version and flag bytes (flag 0x80 archived).
    std::string typeName;
    std::optional<std::uint8_t> version;
    std::optional<std::uint8_t> flag;
    bool archived = false;
    // TI-89/92 family: the entry's attribute byte (0 none, 1 locked, 3 archived).
    std::uint8_t attribute = 0;
};

// A Flash file's object: an application, an operating system or a certificate.
struct FlashInfo {
    std::string object;    // "application", "operating system", "certificate", "licence"
    std::string name;      // from the header
    std::string version;   // "1.1": the header's two revision bytes
    std::string device;    // the family it is for: "TI-83 Plus family", "TI-89 family", ...
    std::string date;      // "2007-09-29" when the header's date reads one way only, else raw
    std::size_t size = 0;  // the object's bytes (decoded for Intel HEX)
    std::size_t pages = 0; // 16 KB pages it takes on a TI-83 Plus family calculator
    bool intelHex = false;
};

struct FileInfo {
    std::string file;
    std::optional<std::uint8_t> model; // from the signature
    std::string modelName;             // "TI-85", "TI-92 Plus", ...
    std::string kind;                  // "single", "group" or "backup"; empty on an error
    // Whether the checksums hold: TI-8x the file checksum, TI-89/92 every data block's. None
    // when the file has no checksum that can be checked (a TI-89/92 backup keeps only the
    // last part's sum, and where the part begins is not recorded).
    std::optional<bool> checksumsOk;
    std::string error; // empty when the file was read
    std::vector<VariableInfo> variables;
    // What is odd but loses nothing: bytes after the checksum, a length field that does not
    // match the entries, a Flash size field larger than the file.
    std::vector<std::string> warnings;
    std::optional<std::uint8_t> productByte; // TI-83 Plus family: byte 10, shown raw
    std::optional<FlashInfo> flash;          // "**TIFL**" files
};

// Describes one file's bytes; `file` names it in the result and in error texts.
FileInfo DescribeFile(std::span<const std::uint8_t> bytes, const std::string& file);
// Reads and describes each file in turn.
std::vector<FileInfo> DescribeFiles(const std::vector<std::string>& paths);

std::string RenderInfoText(const std::vector<FileInfo>& files);
// One JSON document: an array with one object per file.
std::string RenderInfoJson(const std::vector<FileInfo>& files);

// True when every file was read without an error (the command's exit code follows it).
bool AllFilesRead(const std::vector<FileInfo>& files);

} // namespace quenbix::files
