// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/virtual_packet.h"

#include <algorithm>
#include <cstdio>

#include "dusb/raw_packet.h"

namespace quenbix::dusb {

std::string VirtualTypeText(std::uint16_t type) {
    switch (static_cast<VirtualType>(type)) {
    case VirtualType::SetMode:
        return "mode setting (ping)";
    case VirtualType::OsBegin:
        return "start of an OS transfer";
    case VirtualType::OsAcknowledgement:
        return "OS transfer acknowledgement";
    case VirtualType::OsHeader:
        return "OS header";
    case VirtualType::OsData:
        return "OS data";
    case VirtualType::EotAcknowledgement:
        return "end-of-transmission acknowledgement";
    case VirtualType::ParameterRequest:
        return "parameter request";
    case VirtualType::ParameterData:
        return "parameter data";
    case VirtualType::DirectoryRequest:
        return "directory listing request";
    case VirtualType::VariableHeader:
        return "variable header";
    case VirtualType::RequestToSend:
        return "request to send";
    case VirtualType::VariableRequest:
        return "variable request";
    case VirtualType::VariableContents:
        return "variable contents";
    case VirtualType::ParameterSet:
        return "parameter setting";
    case VirtualType::Delete:
        return "delete request";
    case VirtualType::RemoteControl:
        return "remote control";
    case VirtualType::ModeAcknowledgement:
        return "mode acknowledgement";
    case VirtualType::DataAcknowledgement:
        return "data acknowledgement";
    case VirtualType::Delay:
        return "delay";
    case VirtualType::EndOfTransmission:
        return "end of transmission";
    case VirtualType::Error:
        return "error";
    }
    char text[40];
    std::snprintf(text, sizeof text, "virtual packet 0x%04X", type);
    return text;
}

std::vector<std::vector<std::uint8_t>>
SplitVirtual(std::uint16_t type, const std::vector<std::uint8_t>& data, std::uint32_t chunk) {
    std::vector<std::uint8_t> whole;
    whole.reserve(kVirtualHeaderSize + data.size());
    AppendBe32(whole, static_cast<std::uint32_t>(data.size()));
    AppendBe16(whole, type);
    whole.insert(whole.end(), data.begin(), data.end());
    chunk = std::max<std::uint32_t>(chunk, 1);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at < whole.size(); at += chunk) {
        const std::size_t n = std::min<std::size_t>(chunk, whole.size() - at);
        const bool last = at + n == whole.size();
        frames.push_back(EncodeRaw(last ? RawType::VirtualDataLast : RawType::VirtualData,
                                   whole.data() + at, n));
    }
    return frames;
}

VirtualAssembler::Status VirtualAssembler::Add(const std::vector<std::uint8_t>& chunk, bool last,
                                               VirtualPacket& out, std::string& error) {
    const std::size_t before = bytes_.size();
    // The header may itself be cut over chunks: take it first, then check its length.
    std::size_t used = 0;
    if (before < kVirtualHeaderSize) {
        used = std::min(kVirtualHeaderSize - before, chunk.size());
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + static_cast<long>(used));
    }
    if (bytes_.size() < kVirtualHeaderSize) {
        if (!last) return Status::NeedMore;
        error = "a virtual packet of " + std::to_string(bytes_.size()) +
                " bytes, shorter than its header";
        bytes_.clear();
        return Status::Error;
    }
    const std::uint32_t length = ReadBe32(bytes_.data());
    const std::uint16_t type = ReadBe16(bytes_.data() + 4);
    if (length > maxData_) {
        error = VirtualTypeText(type) + " announcing " + std::to_string(length) +
                " bytes, more than the " + std::to_string(maxData_) + " taken";
        bytes_.clear();
        return Status::Error;
    }
    const std::size_t whole = kVirtualHeaderSize + length;
    if (bytes_.size() + (chunk.size() - used) > whole) {
        error = VirtualTypeText(type) + " longer than its announced " + std::to_string(length) +
                " bytes";
        bytes_.clear();
        return Status::Error;
    }
    bytes_.insert(bytes_.end(), chunk.begin() + static_cast<long>(used), chunk.end());
    if (!last) return Status::NeedMore;
    if (bytes_.size() != whole) {
        error = VirtualTypeText(type) + " ended after " +
                std::to_string(bytes_.size() - kVirtualHeaderSize) + " of its " +
                std::to_string(length) + " bytes";
        bytes_.clear();
        return Status::Error;
    }
    out.type = type;
    out.data.assign(bytes_.begin() + kVirtualHeaderSize, bytes_.end());
    bytes_.clear();
    return Status::Packet;
}

} // namespace quenbix::dusb
