#include "link/packets.h"

#include <cstdio>
#include <cstring>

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

void SendBlock(LinkState& s, LinkHost& host, const std::uint8_t* data, std::int32_t count,
               bool progress) {
    for (std::int32_t i = 0; i < count; ++i) {
        SendByte(s, host, data[i]);
        if (!s.Transferring) return;
        if (progress && s.MeterCtl) s.MeterCtl->SetProgress(i, count);
    }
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
    const std::uint8_t packet[4] = {s.CalcType, CmdAck, 0, 0};
    for (std::uint8_t b : packet)
        SendByte(s, host, b);
}

void SendEot(LinkState& s, LinkHost& host) {
    const std::uint8_t packet[4] = {s.CalcType, CmdEot, 0, 0};
    for (std::uint8_t b : packet)
        SendByte(s, host, b);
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
    SendByte(s, host, s.CalcType);
    SendByte(s, host, command);
    SendBlock(s, host, s.TransferBuf.data(), static_cast<std::int32_t>(length) + 4, progress);
    return true;
}

std::uint8_t NormaliseMachineId(std::uint8_t id) {
    if (id >= 0x81 && id <= 0x8F) return static_cast<std::uint8_t>(id - 0x80);
    if (id >= 0x90) return static_cast<std::uint8_t>(id - 0x90);
    return id;
}

void ShowCalcType(LinkState& s, LinkHost& host) {
    char buf[16];
    const char* label = CalcTypeLabel(s.CalcType, buf);
    std::snprintf(s.TextBuf, sizeof s.TextBuf, "%s", label);
    host.SetModelLabel(s.TextBuf);
}

} // namespace quenbix
