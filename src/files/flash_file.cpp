#include "files/flash_file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "files/file_layout.h"

namespace quenbix::files {

namespace {

constexpr char kSignature[] = "**TIFL**";
constexpr std::size_t kNameLengthOffset = 16;
constexpr std::size_t kNameOffset = 17;
constexpr std::size_t kDeviceOffset = 48;
constexpr std::size_t kDataTypeOffset = 49;
constexpr std::size_t kHardwareOffset = 72;
constexpr std::size_t kSizeOffset = 74;
constexpr std::size_t kHexRecordData = 32; // data bytes per record, as the vendor's files have

std::string Num(std::size_t v) {
    return std::to_string(v);
}

bool SignatureAt(std::span<const std::uint8_t> file, std::size_t at) {
    return at <= file.size() && file.size() - at >= 8 &&
           std::memcmp(file.data() + at, kSignature, 8) == 0;
}

int HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void AppendHexByte(std::vector<std::uint8_t>& out, std::uint8_t b) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.push_back(static_cast<std::uint8_t>(kDigits[b >> 4]));
    out.push_back(static_cast<std::uint8_t>(kDigits[b & 0x0F]));
}

// One record: ':' LL AAAA TT, the data, the checksum that makes the bytes sum to 0.
void AppendRecord(std::vector<std::uint8_t>& out, std::uint16_t address, std::uint8_t type,
                  std::span<const std::uint8_t> data) {
    if (!out.empty()) {
        out.push_back('\r');
        out.push_back('\n');
    }
    out.push_back(':');
    std::uint8_t sum = static_cast<std::uint8_t>(data.size());
    AppendHexByte(out, static_cast<std::uint8_t>(data.size()));
    AppendHexByte(out, static_cast<std::uint8_t>(address >> 8));
    AppendHexByte(out, static_cast<std::uint8_t>(address));
    AppendHexByte(out, type);
    sum = static_cast<std::uint8_t>(sum + (address >> 8) + (address & 0xFF) + type);
    for (std::uint8_t b : data) {
        AppendHexByte(out, b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    AppendHexByte(out, static_cast<std::uint8_t>(0x100 - sum));
}

} // namespace

Result<FlashFile> ReadFlashFile(std::span<const std::uint8_t> file,
                                const std::string& displayName) {
    Result<FlashFile> r;
    const std::string who = "'" + displayName + "': ";
    if (!SignatureAt(file, 0)) {
        r.error = who + "not a Flash file (it does not begin with \"**TIFL**\").";
        return r;
    }
    FlashFile f;
    std::size_t at = 0;
    while (true) {
        const std::string where = "part " + Num(f.parts.size() + 1) + " (offset " + Num(at) + ")";
        if (file.size() - at < kFlashHeaderSize) {
            r.error = who + where + ": its header is cut short, " + Num(file.size() - at) + " of " +
                      Num(kFlashHeaderSize) + " bytes.";
            return r;
        }
        FlashPart p;
        p.offset = at;
        p.revisionMajor = file[at + 8];
        p.revisionMinor = file[at + 9];
        p.flags = file[at + 10];
        p.objectType = file[at + 11];
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, p.date);
        p.nameLength = file[at + kNameLengthOffset];
        if (p.nameLength > 8) {
            r.error = who + where + ": a name length of " + Num(p.nameLength) + " (at most 8).";
            return r;
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at + kNameOffset), 8, p.name);
        p.device = file[at + kDeviceOffset];
        p.dataType = file[at + kDataTypeOffset];
        p.hardware[0] = file[at + kHardwareOffset];
        p.hardware[1] = file[at + kHardwareOffset + 1];
        p.declaredSize = ReadLe32(file, at + kSizeOffset);
        const std::size_t start = at + kFlashHeaderSize;
        const std::size_t left = file.size() - start;
        std::size_t length = p.declaredSize;
        if (p.declaredSize > left) {
            p.truncated = true;
            length = left;
            f.warnings.push_back(where + ": its size field gives " + Num(p.declaredSize) +
                                 " bytes, the file holds " + Num(left) +
                                 "; the bytes there are read");
        }
        p.payload = {start, length};
        f.parts.push_back(p);
        at = start + length;
        if (SignatureAt(file, at)) continue;
        // A two-byte checksum may stand between parts.
        if (file.size() - at > 2 && SignatureAt(file, at + 2)) {
            at += 2;
            continue;
        }
        break;
    }
    f.trailingBytes = file.size() - at;
    if (f.trailingBytes) {
        f.warnings.push_back(Num(f.trailingBytes) + " bytes after the last part, ignored");
    }
    // The object is the first part that is an OS, an application or a certificate.
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
        const std::uint8_t t = f.parts[i].dataType;
        if (t == kFlashOs || t == kFlashApp || t == kFlashCertificate) {
            f.object = i;
            break;
        }
    }
    r.value = std::move(f);
    return r;
}

bool IsFlashOs(const FlashFile& file) {
    if (file.parts.empty()) return false;
    if (file.objectPart().dataType == kFlashOs) return true;
    for (const FlashPart& p : file.parts) {
        if (p.nameText() == "basecode") return true;
    }
    return false;
}

bool IsFlashOsFile(std::span<const std::uint8_t> file) {
    const auto read = ReadFlashFile(file, "");
    return read.ok() && IsFlashOs(*read.value);
}

std::size_t FlashImage::size() const {
    std::size_t n = 0;
    for (const FlashSegment& s : segments)
        n += s.data.size();
    return n;
}

std::size_t FlashImage::pages() const {
    std::set<std::uint16_t> seen;
    for (const FlashSegment& s : segments)
        seen.insert(s.page);
    return seen.size();
}

Result<FlashImage> DecodeIntelHex(std::span<const std::uint8_t> text,
                                  const std::string& displayName) {
    Result<FlashImage> r;
    FlashImage image;
    std::uint16_t page = 0;
    std::size_t line = 0;
    std::size_t pos = 0;
    bool open = false; // a section has records since its last end record
    while (pos < text.size()) {
        const std::uint8_t c = text[pos];
        if (c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        ++line;
        const std::string where = "'" + displayName + "': Intel HEX record " + Num(line) + ": ";
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const std::size_t chars = end - pos;
        if (c != ':' || chars < 11 || chars % 2 == 0) {
            r.error = where + "not a record (a record is ':' and an even number of hex digits).";
            return r;
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = pos + 1; i + 1 < end; i += 2) {
            const int hi = HexDigit(text[i]);
            const int lo = HexDigit(text[i + 1]);
            if (hi < 0 || lo < 0) {
                r.error = where + "a character that is not a hex digit.";
                return r;
            }
            bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        }
        const std::size_t count = bytes[0];
        if (bytes.size() != count + 5) {
            r.error = where + "it announces " + Num(count) + " data bytes and holds " +
                      Num(bytes.size() - 5) + ".";
            return r;
        }
        std::uint8_t sum = 0;
        for (std::uint8_t b : bytes)
            sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0) {
            r.error = where + "its checksum does not hold.";
            return r;
        }
        const std::uint16_t address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
        const std::uint8_t type = bytes[3];
        const auto data = std::span(bytes).subspan(4, count);
        switch (type) {
        case 0x00: {
            FlashSegment* last = image.segments.empty() ? nullptr : &image.segments.back();
            if (open && last && last->page == page &&
                static_cast<std::size_t>(last->address) + last->data.size() == address) {
                last->data.insert(last->data.end(), data.begin(), data.end());
            } else {
                image.segments.push_back({page, address, {data.begin(), data.end()}});
            }
            open = true;
            break;
        }
        case 0x01:
            ++image.sections;
            open = false;
            page = 0;
            break;
        case 0x02:
            if (count != 2) {
                r.error = where + "a page record with " + Num(count) + " data bytes, not 2.";
                return r;
            }
            page = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
            open = false; // a page record starts a new segment even at a following address
            break;
        default:
            r.error = where + "a record of type " + Num(type) + ", which no Flash file holds.";
            return r;
        }
        pos = end;
    }
    if (image.sections == 0) {
        r.error = "'" + displayName + "': the Intel HEX text has no end record.";
        return r;
    }
    r.value = std::move(image);
    return r;
}

Result<FlashImage> DecodeFlashPart(std::span<const std::uint8_t> file, const FlashPart& part,
                                   const std::string& displayName) {
    const auto payload = file.subspan(part.payload.offset, part.payload.length);
    if (part.intelHex()) return DecodeIntelHex(payload, displayName);
    Result<FlashImage> r;
    FlashImage image;
    image.sections = 1;
    image.segments.push_back({0, 0, {payload.begin(), payload.end()}});
    r.value = std::move(image);
    return r;
}

std::vector<FlashBlock> SplitFlashBlocks(const FlashImage& image, std::size_t blockSize, bool pad,
                                         std::uint8_t fill) {
    std::vector<FlashBlock> blocks;
    if (blockSize == 0) return blocks;
    for (const FlashSegment& s : image.segments) {
        for (std::size_t off = 0; off < s.data.size(); off += blockSize) {
            const std::size_t n = std::min(blockSize, s.data.size() - off);
            FlashBlock b;
            b.page = s.page;
            b.address = static_cast<std::uint16_t>(s.address + off);
            b.data.assign(s.data.begin() + static_cast<std::ptrdiff_t>(off),
                          s.data.begin() + static_cast<std::ptrdiff_t>(off + n));
            if (pad) b.data.resize(blockSize, fill);
            blocks.push_back(std::move(b));
        }
    }
    return blocks;
}

Result<std::vector<std::uint8_t>> BuildFlashFile(const FlashObject& object) {
    Result<std::vector<std::uint8_t>> r;
    if (object.name.empty()) {
        r.error = "a Flash file needs a name.";
        return r;
    }
    std::vector<std::uint8_t> payload;
    if (object.intelHex) {
        for (const FlashSegment& s : object.segments) {
            if (static_cast<std::size_t>(s.address) + s.data.size() > 0x10000) {
                r.error = "a segment of page " + Num(s.page) + " runs past address 0xFFFF.";
                return r;
            }
            const std::uint8_t pageBytes[2] = {static_cast<std::uint8_t>(s.page >> 8),
                                               static_cast<std::uint8_t>(s.page)};
            AppendRecord(payload, 0, 0x02, pageBytes);
            for (std::size_t off = 0; off < s.data.size(); off += kHexRecordData) {
                const std::size_t n = std::min(kHexRecordData, s.data.size() - off);
                AppendRecord(payload, static_cast<std::uint16_t>(s.address + off), 0x00,
                             std::span(s.data).subspan(off, n));
            }
        }
        AppendRecord(payload, 0, 0x01, {});
    } else {
        payload = object.binary;
    }
    if (payload.size() > 0xFFFFFFFFu) {
        r.error = "the object of " + Num(payload.size()) + " bytes is too large for a Flash file.";
        return r;
    }
    std::vector<std::uint8_t> out(kFlashHeaderSize, 0);
    std::memcpy(out.data(), kSignature, 8);
    out[8] = object.revisionMajor;
    out[9] = object.revisionMinor;
    out[10] = object.intelHex ? 1 : 0;
    // The vendor's TI-83 Plus applications carry 0x88 here, its binary ones 0.
    out[11] = object.intelHex ? 0x88 : 0x00;
    std::copy_n(object.date, 4, out.begin() + 12);
    const std::size_t n = std::min<std::size_t>(object.name.size(), 8);
    out[kNameLengthOffset] = static_cast<std::uint8_t>(n);
    std::copy_n(object.name.begin(), n, out.begin() + kNameOffset);
    out[kDeviceOffset] = object.device;
    out[kDataTypeOffset] = object.dataType;
    out[kHardwareOffset] = object.hardware[0];
    out[kHardwareOffset + 1] = object.hardware[1];
    PutLe32(out, kSizeOffset, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    r.value = std::move(out);
    return r;
}

std::string FlashExtension(std::uint8_t device, std::uint8_t dataType, bool ce, bool voyage200) {
    const char* prefix = "8x";
    if (device == kFlashDevice83Plus && ce) prefix = "8e";
    if (device == kFlashDevice73) prefix = "73";
    if (device == kFlashDevice89) prefix = "89";
    if (device == kFlashDevice92Plus) prefix = voyage200 ? "v2" : "9x";
    const char letter = dataType == kFlashOs ? 'u' : dataType == kFlashCertificate ? 'q' : 'k';
    std::string ext(prefix);
    ext.push_back(letter);
    return ext;
}

} // namespace quenbix::files
