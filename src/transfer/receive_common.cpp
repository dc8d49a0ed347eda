// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/receive_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/naming.h"
#include "files/ti83f_names.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/wire.h"

namespace quenbix {

void ReadPacketData(LinkState& s, LinkHost& host, std::uint8_t* dest, std::size_t capacity,
                    std::uint16_t length, bool progress, PacketCheck& check) {
    if (!GetBlockBounded(s, host, dest, capacity, length, progress)) check.oversized = true;
    GetBlock(s, host, s.ReplyBuf, 2, false);
    if (!check.oversized) {
        const std::uint16_t sent = PacketWord(s.ReplyBuf);
        if (sent != ChecksumOf(dest, length)) check.checksumOk = false;
    }
}

void ReadDataPacket(LinkState& s, LinkHost& host, bool ti89, std::vector<std::uint8_t>& part,
                    PacketCheck& check) {
    GetBlock(s, host, s.HeaderBuf, 4, false); // machine ID, command, length
    check.command = s.HeaderBuf[1];
    if (check.command != CmdData) return;
    ReadDataPacketBody(s, host, ti89, part, check);
}

void ReadDataPacketBody(LinkState& s, LinkHost& host, bool ti89, std::vector<std::uint8_t>& part,
                        PacketCheck& check) {
    std::uint16_t length = PacketWord(s.HeaderBuf + 2);
    std::uint16_t leading = 0;
    std::uint16_t leadingSum = 0;
    if (ti89) {
        // The first four data bytes (zero) go into HeaderBuf; the file holds them once.
        leading = std::min<std::uint16_t>(4, length);
        GetBlock(s, host, s.HeaderBuf, leading, false);
        leadingSum = ChecksumOf(s.HeaderBuf, leading);
        if (leading < 4) check.checksumOk = false;
        length = static_cast<std::uint16_t>(length - leading);
    }
    std::uint8_t* dest = ti89 ? s.TransferBuf.data() : s.TransferBuf.data() + 2;
    const std::size_t capacity = s.TransferBuf.size() - 4;
    if (!GetBlockBounded(s, host, dest, capacity, length, true)) check.oversized = true;
    GetBlock(s, host, s.ReplyBuf, 2, false);
    s.DataLen = length;
    if (check.oversized) return;
    const std::uint16_t sent = PacketWord(s.ReplyBuf);
    if (sent != static_cast<std::uint16_t>(leadingSum + ChecksumOf(dest, length)))
        check.checksumOk = false;
    part.assign(s.HeaderBuf, s.HeaderBuf + leading);
    part.insert(part.end(), dest, dest + length);
}

void SendClearance(LinkState& s, LinkHost& host) {
    SendShortPacket(s, host, CmdCts);
}

bool AskSaveName(LinkState& s, LinkHost& host, const SavePrompt& prompt, std::string& name) {
    long code = 0;
    const PromptResult r = host.PromptSaveName(prompt, name, code);
    if (r == PromptResult::Chosen) return true;
    if (r == PromptResult::Failed && code != 0) {
        std::snprintf(s.TextBuf, sizeof s.TextBuf, "GetOpenFileName returned Error #%ld", code);
        host.MessageBox("WARNING", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
    }
    return false;
}

bool CopyToSaveName(LinkState& s, LinkHost& host, const std::string& name) {
    // A name with a NUL in it would be cut there by every system call.
    if (name.find('\0') != std::string::npos) {
        host.MessageBox("Error", "The file name holds a NUL byte.", MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    s.SaveName = name;
    return true;
}

bool SplitTi89Name(const LinkState& s, std::uint16_t headerLen, VarName& out) {
    if (headerLen < 6) return false;
    out.type = s.HeaderBuf[4];
    const std::size_t n = s.HeaderBuf[5];
    if (6 + n > headerLen) return false;
    out.full.assign(reinterpret_cast<const char*>(s.HeaderBuf + 6), n);
    const auto slash = out.full.find('\\');
    if (slash == std::string::npos) {
        out.folder = "main";
        out.name = out.full;
    } else {
        out.folder = out.full.substr(0, slash);
        out.name = out.full.substr(slash + 1);
    }
    // A name ends at its first zero byte, as in the file's padded fields.
    out.name.resize(strnlen(out.name.c_str(), out.name.size()));
    return !out.folder.empty() && out.folder.size() <= 8 && !out.name.empty() &&
           out.name.size() <= 8;
}

std::string Printable(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return text;
}

bool RefusedOverUsb(LinkState& s, LinkHost& host) {
    if (!s.Usb) return false;
    host.MessageBox("Quenbix",
                    "Over the calculator's own USB port the calculator sends nothing by "
                    "itself: fetch its variables with quenbix-cli get (or get --all).",
                    MsgButtons::Ok, MsgIcon::Information);
    host.SetStatus("Ready.");
    return true;
}

std::string DisplayName(const LinkState& s, std::uint16_t headerLen) {
    const std::size_t len = std::min<std::size_t>(headerLen, sizeof s.HeaderBuf);
    std::string name;
    // The TI-83 Plus family's tokens as the calculator shows them (L1, Str1), already printable.
    if (SpecOf(s.CalcModel).header == VarHeader::Ti83Plus && len >= 11)
        return files::Ti83fDisplayName(s.HeaderBuf[2], std::span(s.HeaderBuf + 3, 8));
    if (s.CalcFamily == Family::Ti89) {
        if (len > 6)
            name.assign(reinterpret_cast<const char*>(s.HeaderBuf + 6),
                        std::min<std::size_t>(s.HeaderBuf[5], len - 6));
    } else if (const VarHeader layout = SpecOf(s.CalcModel).header;
               layout == VarHeader::Name8 || layout == VarHeader::Ti83Plus) {
        if (len > 3) {
            const auto* p = reinterpret_cast<const char*>(s.HeaderBuf + 3);
            name.assign(p, strnlen(p, std::min<std::size_t>(8, len - 3)));
        }
    } else if (len > 4) {
        name.assign(reinterpret_cast<const char*>(s.HeaderBuf + 4),
                    std::min<std::size_t>(s.HeaderBuf[3], len - 4));
    }
    return ShownCalcName(name, s.CalcType, s.CalcFamily == Family::Ti89);
}

std::string ShownCalcName(std::string_view name, std::uint8_t calcType, bool folders) {
    std::string shown;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = folders ? name.find('\\', at) : name.npos;
        const std::string_view part = name.substr(at, end == name.npos ? name.npos : end - at);
        if (!part.empty()) shown += files::SafeFileName(part, calcType);
        if (end == name.npos) break;
        shown += '\\';
        at = end + 1;
    }
    return shown;
}

void ReportBadName(LinkState& s, LinkHost& host, const std::string& name) {
    std::snprintf(
        s.TextBuf, sizeof s.TextBuf,
        "The variable '%s' has a name that does not fit a calculator file (a folder and a "
        "name of 1 to 8 characters each). It was not saved.",
        Printable(name).c_str());
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

void ReportOversizedHeader(LinkState& s, LinkHost& host, std::uint16_t length) {
    std::snprintf(s.TextBuf, sizeof s.TextBuf,
                  "The calculator sent a variable header of %u bytes; at most %zu fit. Nothing was "
                  "saved.",
                  static_cast<unsigned>(length), sizeof s.HeaderBuf);
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

void ReportShortHeader(LinkState& s, LinkHost& host, std::uint16_t length) {
    std::snprintf(s.TextBuf, sizeof s.TextBuf,
                  "The calculator sent a variable header of %u bytes, too short for its type code. "
                  "Nothing was saved.",
                  static_cast<unsigned>(length));
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

void ReportOversizedData(LinkState& s, LinkHost& host, const std::string& name) {
    std::snprintf(s.TextBuf, sizeof s.TextBuf,
                  "The variable '%s' is larger than the %zu bytes a transfer can hold. It was not "
                  "saved.",
                  name.c_str(), s.TransferBuf.size());
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

bool Ti89DataWellFormed(const std::vector<std::uint8_t>& packetData) {
    return packetData.size() >= 6 &&
           static_cast<std::size_t>(packetData[4] << 8 | packetData[5]) + 6 == packetData.size();
}

void ReportMalformedData(LinkState& s, LinkHost& host, const std::string& name) {
    std::snprintf(s.TextBuf, sizeof s.TextBuf,
                  "The variable '%s' arrived with a data size that does not match its data. It "
                  "was not saved.",
                  name.c_str());
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

void ReportDamaged(LinkState& s, LinkHost& host, const std::string& name) {
    std::snprintf(s.TextBuf, sizeof s.TextBuf,
                  "The variable '%s' arrived damaged (checksum error) and was not saved. Check the "
                  "cable and send it again.",
                  name.c_str());
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

void ReportNotAsked(LinkHost& host, const std::string& asked, const std::string& came) {
    host.MessageBox("Error",
                    "The calculator answered the request for " + Printable(asked) + " with " +
                        Printable(came) + ", another variable; it was not saved.",
                    MsgButtons::Ok, MsgIcon::Error);
}

void ReportDamagedBackupPart(LinkHost& host, int part, int count) {
    const std::string which = part == 0 ? std::string("The backup's header")
                                        : "Part " + std::to_string(part) + " of " +
                                              std::to_string(count) + " of the backup";
    host.MessageBox("Error",
                    which +
                        " arrived damaged (checksum error); the backup was not saved. Check the "
                        "cable and send it again.",
                    MsgButtons::Ok, MsgIcon::Error);
}

void ReportOutOfTurn(LinkHost& host, std::uint8_t command, const std::string& due) {
    host.MessageBox("Error",
                    "The calculator sent " + PacketName(command) + " where " + due +
                        " was due. Nothing was saved; try again.",
                    MsgButtons::Ok, MsgIcon::Error);
}

bool ClearanceAcknowledged(LinkState& s, LinkHost& host, std::uint8_t command) {
    if (command == CmdAck) return true;
    ReportOutOfTurn(host, command, "the acknowledge of the clear to send");
    StopTransfer(s);
    return false;
}

void ReportUnfit(LinkHost& host, const std::string& name, const std::string& problem) {
    // The reader's texts end in a full stop of their own.
    const std::string why =
        !problem.empty() && problem.back() == '.' ? problem.substr(0, problem.size() - 1) : problem;
    host.MessageBox("Error",
                    "The variable '" + Printable(name) +
                        "' arrived in a form that a calculator file cannot hold: " + why +
                        ". It was not saved.",
                    MsgButtons::Ok, MsgIcon::Error);
}

void ReportCreateFailed(LinkHost& host, const std::string& path, const std::string& why) {
    const std::string text = "Unable to create file '" + path + "': " + why;
    host.MessageBox("Error", text + ".", MsgButtons::Ok, MsgIcon::None);
    host.SetStatus(text + ". Ready.");
}

void ReportNotSaved(LinkState& s, LinkHost& host, const std::string& name, const std::string& why) {
    std::snprintf(s.TextBuf, sizeof s.TextBuf, "The variable '%s' was not saved: %s.", name.c_str(),
                  why.c_str());
    host.MessageBox("Error", s.TextBuf, MsgButtons::Ok, MsgIcon::Error);
}

std::string AfterLastSlash(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace quenbix
