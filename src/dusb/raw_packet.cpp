// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/raw_packet.h"

namespace quenbix::dusb {

std::uint32_t ReadBe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t ReadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void AppendBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::string RawTypeText(std::uint8_t type) {
    switch (type) {
    case 1:
        return "buffer size request";
    case 2:
        return "buffer size allocation";
    case 3:
        return "virtual data";
    case 4:
        return "virtual data (last)";
    case 5:
        return "data acknowledgement";
    default:
        return "raw packet of unknown type " + std::to_string(type);
    }
}

std::vector<std::uint8_t> EncodeRaw(RawType type, const std::uint8_t* data, std::size_t count) {
    std::vector<std::uint8_t> out;
    out.reserve(kRawHeaderSize + count);
    AppendBe32(out, static_cast<std::uint32_t>(count));
    out.push_back(static_cast<std::uint8_t>(type));
    out.insert(out.end(), data, data + count);
    return out;
}

std::vector<std::uint8_t> EncodeRaw(RawType type, const std::vector<std::uint8_t>& data) {
    return EncodeRaw(type, data.data(), data.size());
}

std::vector<std::uint8_t> EncodeBufferSize(RawType type, std::uint32_t size) {
    std::vector<std::uint8_t> data;
    AppendBe32(data, size);
    return EncodeRaw(type, data);
}

std::vector<std::uint8_t> EncodeAcknowledgement() {
    const std::uint8_t ack[] = {0xE0, 0x00};
    return EncodeRaw(RawType::DataAcknowledgement, ack, sizeof ack);
}

void RawFramer::Feed(const std::uint8_t* data, std::size_t count) {
    // Taken packets are dropped before the buffer grows, so it never holds more than one
    // packet and the transfer that completes it.
    if (start_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    bytes_.insert(bytes_.end(), data, data + count);
}

RawFramer::Status RawFramer::Next(std::uint32_t maxData, RawPacket& out, std::string& error) {
    if (Pending() < kRawHeaderSize) return Status::NeedMore;
    const std::uint8_t* head = bytes_.data() + start_;
    const std::uint32_t length = ReadBe32(head);
    const std::uint8_t type = head[4];
    if (type < 1 || type > 5) {
        error = RawTypeText(type);
        return Status::Error;
    }
    if (length > maxData) {
        error = RawTypeText(type) + " of " + std::to_string(length) +
                " data bytes, more than the " + std::to_string(maxData) + " agreed";
        return Status::Error;
    }
    if (Pending() < kRawHeaderSize + length) return Status::NeedMore;
    out.type = type;
    out.data.assign(head + kRawHeaderSize, head + kRawHeaderSize + length);
    start_ += kRawHeaderSize + length;
    return Status::Packet;
}

void RawFramer::Clear() {
    bytes_.clear();
    start_ = 0;
}

} // namespace quenbix::dusb
