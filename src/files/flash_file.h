// "**TIFL**" Flash files: applications (.8xk .8ck .8ek .89k .9xk .v2k), operating systems
// (.8xu .8cu .8eu .89u .9xu .v2u), certificates and licences. A file holds one to three parts,
// each a 78-byte header and its payload: Intel HEX text for the TI-83 Plus family's
// applications and systems, the raw image for the TI-89 family and the CE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/calc_file.h"

namespace quenbix::files {

inline constexpr std::size_t kFlashHeaderSize = 78;

// Data types (header byte 49).
inline constexpr std::uint8_t kFlashOs = 0x23;
inline constexpr std::uint8_t kFlashApp = 0x24;
inline constexpr std::uint8_t kFlashCertificate = 0x25;
inline constexpr std::uint8_t kFlashLicence = 0x3E;

// Device types (header byte 48).
inline constexpr std::uint8_t kFlashDevice83Plus = 0x73; // with the C SE and the CE
inline constexpr std::uint8_t kFlashDevice73 = 0x74;
inline constexpr std::uint8_t kFlashDevice89 = 0x98;     // with the Titanium
inline constexpr std::uint8_t kFlashDevice92Plus = 0x88; // with the Voyage 200

struct FlashPart {
    std::size_t offset = 0; // of the part's header in the file
    std::uint8_t revisionMajor = 0;
    std::uint8_t revisionMinor = 0;
    std::uint8_t flags = 0; // 1 Intel HEX, 0 binary
    std::uint8_t objectType = 0;
    std::uint8_t date[4] = {}; // two date bytes and the BCD year, century first
    std::uint8_t name[8] = {};
    std::size_t nameLength = 0; // at most 8
    std::uint8_t device = 0;
    std::uint8_t dataType = 0;
    std::uint8_t hardware[2] = {}; // bytes 72 and 73
    std::uint32_t declaredSize = 0;
    Span payload;           // what the file holds of it
    bool truncated = false; // the size field gives more than the file holds
    bool intelHex() const { return flags == 1; }
    std::string nameText() const { return {reinterpret_cast<const char*>(name), nameLength}; }
};

struct FlashFile {
    std::vector<FlashPart> parts;
    std::size_t object = 0;        // the part that is the file's object (OS, app, certificate)
    std::size_t trailingBytes = 0; // after the last part, neither a part nor a checksum
    std::vector<std::string> warnings;
    const FlashPart& objectPart() const { return parts[object]; }
};

// Reads the parts. A size field larger than what is left is taken as what is left, with a
// warning (a real application declares 312282 bytes and holds 33801). Refuses a file shorter
// than one header and a name length over 8.
Result<FlashFile> ReadFlashFile(std::span<const std::uint8_t> file, const std::string& displayName);

// True when the file's object is an operating system: data type 0x23, or a part named
// "basecode". Sending one is refused: replacing a calculator's system is not done here.
bool IsFlashOs(const FlashFile& file);
// The same from the bytes alone; false for a file that is not a Flash file.
bool IsFlashOsFile(std::span<const std::uint8_t> file);

// One run of bytes at consecutive addresses of one Flash page.
struct FlashSegment {
    std::uint16_t page = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

// A decoded object: its segments in file order, and how many sections (end records) the HEX
// text had: one for an application, three for a TI-83 Plus OS (header, data, signature).
struct FlashImage {
    std::vector<FlashSegment> segments;
    int sections = 0;
    std::size_t size() const;
    // The distinct pages of the segments.
    std::size_t pages() const;
};

// Decodes Intel HEX text: ":" LL AAAA TT data CC records, CR LF or LF between them; type 00
// data, 01 end of a section, 02 page (2 bytes, big-endian). Every record's checksum is checked;
// a malformed record is refused with its line number.
Result<FlashImage> DecodeIntelHex(std::span<const std::uint8_t> text,
                                  const std::string& displayName);

// The object of a part as the transfer sends it: the decoded HEX of an Intel HEX part; the
// payload as one segment (page 0, address 0) of a binary part.
Result<FlashImage> DecodeFlashPart(std::span<const std::uint8_t> file, const FlashPart& part,
                                   const std::string& displayName);

// Blocks of at most `blockSize` bytes (128 for an application on the TI-83 Plus family, 256 for
// an OS), each with its page and address; a block never spans two segments. A short last block
// of a segment is filled with `fill` up to `blockSize` when `pad` is set.
struct FlashBlock {
    std::uint16_t page = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};
std::vector<FlashBlock> SplitFlashBlocks(const FlashImage& image, std::size_t blockSize,
                                         bool pad = false, std::uint8_t fill = 0x00);

// What a Flash file is made from: an application (or other object) received from a calculator.
struct FlashObject {
    std::uint8_t device = kFlashDevice83Plus;
    std::uint8_t dataType = kFlashApp;
    std::string name; // at most 8 bytes are kept
    std::uint8_t revisionMajor = 0;
    std::uint8_t revisionMinor = 0;
    std::uint8_t date[4] = {};     // zero when unknown
    std::uint8_t hardware[2] = {}; // bytes 72, 73
    // Intel HEX (TI-83 Plus family): the segments, each written as a page record and 32-byte
    // data records. Binary (TI-89 family, CE): `binary`.
    bool intelHex = true;
    std::vector<FlashSegment> segments;
    std::vector<std::uint8_t> binary;
};

// A one-part "**TIFL**" file: the 78-byte header and the payload (Intel HEX records separated
// by CR LF, none after the last, as the vendor's files are; or the binary image). Refuses an
// empty name, a segment address past 0xFFFF, and a payload over 4 GB.
Result<std::vector<std::uint8_t>> BuildFlashFile(const FlashObject& object);

// The extension of a Flash file for its device, data type and CE mark: "8xk", "8ek", "89k",
// "9xk", "8xu", "89u", "8xq", ...; `voyage200` gives "v2k"/"v2u" for the 92 Plus device.
std::string FlashExtension(std::uint8_t device, std::uint8_t dataType, bool ce, bool voyage200);

} // namespace quenbix::files
