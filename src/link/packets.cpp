// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/packets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/byte_cable.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/wire.h"

namespace quenbix {

std::uint16_t ChecksumOf(const std::uint8_t* data, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint16_t>(sum + data[i]);
    return sum;
}

namespace {

// The most bytes staged to put a packet's head and the start of its data in one write.
constexpr std::size_t kStagedWrite = 64;

// Sends the head bytes, then count bytes of data, as one stream in the steps SendSome takes.
// On a byte cable the head and the start of the data go in the first write together (a
// SilverLink sends a bulk packet per write). With progress the meter is told (i, count) after
// byte i of the data; the head is not counted.
void SendStream(LinkState& s, LinkHost& host, const std::uint8_t* head, std::size_t headCount,
                const std::uint8_t* data, std::int32_t count, bool progress) {
    const std::size_t dataCount = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t total = headCount + dataCount;
    // Stream bytes [0, staged) come from first.
    std::uint8_t first[kStagedWrite];
    std::size_t staged = 0;
    if (s.Bytes && headCount > 0) {
        const std::size_t room = std::min(s.Bytes->MaxWrite(), kStagedWrite);
        if (room > headCount) {
            staged = std::min(room, total);
            std::memcpy(first, head, headCount);
            if (staged > headCount && data != nullptr)
                std::memcpy(first + headCount, data, staged - headCount);
        }
    }
    for (std::size_t at = 0; at < total;) {
        const std::uint8_t* from = nullptr;
        std::size_t left = 0;
        if (at < staged) {
            from = first + at;
            left = staged - at;
        } else if (at < headCount) {
            from = head + at;
            left = headCount - at;
        } else {
            from = data + (at - headCount);
            left = total - at;
        }
        const std::size_t sent = SendSome(s, host, from, left);
        if (sent == 0 || !s.Transferring) return;
        for (const std::size_t end = at + sent; at < end; ++at) {
            if (progress && s.MeterCtl && at >= headCount)
                s.MeterCtl->SetProgress(static_cast<std::int32_t>(at - headCount), count);
        }
    }
}

} // namespace

void SendBlock(LinkState& s, LinkHost& host, const std::uint8_t* data, std::int32_t count,
               bool progress) {
    SendStream(s, host, nullptr, 0, data, count, progress);
}

void SendPacket(LinkState& s, LinkHost& host, std::uint8_t command, const std::uint8_t* data,
                std::int32_t count, bool progress) {
    const std::uint8_t head[2] = {s.CalcType, command};
    SendStream(s, host, head, sizeof head, data, count, progress);
}

void SendShortPacket(LinkState& s, LinkHost& host, std::uint8_t command) {
    const std::uint8_t packet[4] = {s.CalcType, command, 0, 0};
    SendStream(s, host, packet, sizeof packet, nullptr, 0, false);
}

void GetBlock(LinkState& s, LinkHost& host, std::uint8_t* dest, std::int32_t count, bool progress) {
    for (std::int32_t i = 0; i < count; ++i) {
        dest[i] = GetByte(s, host);
        if (!s.Transferring) return;
        if (progress && s.MeterCtl) s.MeterCtl->SetProgress(i, count);
    }
}

bool GetBlockBounded(LinkState& s, LinkHost& host, std::uint8_t* dest, std::size_t capacity,
                     std::int32_t count, bool progress) {
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t b = GetByte(s, host);
        if (static_cast<std::size_t>(i) < capacity) dest[i] = b;
        if (!s.Transferring) break;
        if (progress && s.MeterCtl) s.MeterCtl->SetProgress(i, count);
    }
    return count < 0 || static_cast<std::size_t>(count) <= capacity;
}

void SendAck(LinkState& s, LinkHost& host) {
    SendShortPacket(s, host, CmdAck);
}

void SendEot(LinkState& s, LinkHost& host) {
    SendShortPacket(s, host, CmdEot);
    GetBlock(s, host, s.ReplyBuf, 4, false);
}

namespace {
bool PacketFits(const LinkState& s, std::uint16_t length) {
    return static_cast<std::size_t>(length) + 4 <= s.TransferBuf.size();
}
} // namespace

bool FrameTransferBuf(LinkState& s, std::uint16_t length) {
    if (!PacketFits(s, length)) return false;
    std::uint8_t* buf = s.TransferBuf.data();
    buf[0] = static_cast<std::uint8_t>(length & 0xFF);
    buf[1] = static_cast<std::uint8_t>(length >> 8);
    s.Checksum = ChecksumOf(buf + 2, length);
    buf[2 + length] = static_cast<std::uint8_t>(s.Checksum & 0xFF);
    buf[3 + length] = static_cast<std::uint8_t>(s.Checksum >> 8);
    return true;
}

bool SendTransferBuf(LinkState& s, LinkHost& host, std::uint8_t command, std::uint16_t length,
                     bool progress) {
    if (!PacketFits(s, length)) {
        s.Transferring = 0;
        return false;
    }
    SendPacket(s, host, command, s.TransferBuf.data(), static_cast<std::int32_t>(length) + 4,
               progress);
    return true;
}

const char* CommandName(std::uint8_t command) {
    switch (command) {
    case CmdVar:
        return "VAR";
    case CmdCts:
        return "CTS";
    case CmdData:
        return "DATA";
    case CmdSkip:
        return "SKIP";
    case CmdAck:
        return "ACK";
    case CmdScreen:
        return "SCREEN";
    case CmdEot:
        return "EOT";
    case CmdReq:
        return "REQ";
    case CmdRts:
        return "RTS";
    case CmdCont:
        return "CONT";
    case CmdErr:
        return "ERR";
    case CmdRdy:
        return "RDY";
    case CmdVer:
        return "VER";
    default:
        return "?";
    }
}

std::string PacketName(std::uint8_t command) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", command);
    const std::string name = CommandName(command);
    return name == "?" ? std::string(hex) : name + " (" + hex + ")";
}

std::uint8_t NormaliseMachineId(std::uint8_t id) {
    if (const auto model = ModelForCalcId(id)) return SpecOf(*model).calcType;
    if (id >= 0x81 && id <= 0x8F) return static_cast<std::uint8_t>(id - 0x80);
    if (id >= 0x90) return static_cast<std::uint8_t>(id - 0x90);
    return id;
}

void ShowCalcType(LinkState& s, LinkHost& host) {
    char buf[16];
    const char* label = ModelLabel(s, buf);
    std::snprintf(s.TextBuf, sizeof s.TextBuf, "%s", label);
    host.SetModelLabel(s.TextBuf);
}

} // namespace quenbix
