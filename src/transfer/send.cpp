// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/send.h"

#include "transfer/usb_transfers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/calc_file.h"
#include "files/file_info.h"
#include "files/ti83f_names.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "link/wire.h"
#include "transfer/flash_transfer.h"
#include "transfer/refusal.h"

namespace quenbix {
namespace {

void Fail(LinkState& s, LinkHost& host, const std::string& text) {
    host.MessageBox("Error", text, MsgButtons::Ok, MsgIcon::None);
    s.Transferring = 0;
}

void ResetMeter(LinkState& s) {
    if (s.MeterCtl) s.MeterCtl->SetProgress(0, 1);
}

// How often a packet the calculator answers with ERR (it arrived damaged) is sent in all,
// before the transfer is given up: a calculator that always finds it damaged is not waited on
// for ever, and a damaged packet is never taken as acknowledged.
constexpr int kSendAttempts = 4;

// The word for the header in messages: a request to send or a variable header.
std::string HeaderWord(std::uint8_t headerCommand) {
    return headerCommand == CmdRts ? "the request to send " : "the variable header of ";
}

enum class Clearance {
    Go,     // cleared to send (or a refusal code taken as consent)
    Drop,   // refused, stopped, or an answer that does not fit (said): the rest is dropped
    Resend, // the calculator found the header damaged (ERR): send it again
};

std::string Hex(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// A reply from another machine than the calculator that acknowledged the header (calcId) is
// no answer of that calculator: named, and the transfer ends. True when it came from calcId.
bool FromSameCalculator(LinkState& s, LinkHost& host, std::uint8_t calcId,
                        const std::string& answered, const char* due) {
    if (s.HeaderBuf[0] == calcId) return true;
    Fail(s, host,
         "A packet with machine ID " + Hex(s.HeaderBuf[0]) + " answered " + answered + ", where " +
             due + " of the calculator (machine ID " + Hex(calcId) +
             ") was due. Nothing more was sent; check that one calculator only is on the cable "
             "and try again.");
    return false;
}

// The calculator's acknowledge and its answer to a variable header. What fits neither slot
// (an ERR in the acknowledge's place asks for the header again) is named and ends the file.
// calcId takes the machine ID of the calculator that acknowledged.
Clearance AwaitClearance(LinkState& s, LinkHost& host, const std::string& name,
                         std::uint8_t headerCommand, std::uint8_t& calcId) {
    GetBlock(s, host, s.HeaderBuf, 4, false); // acknowledge
    if (!s.Transferring) return Clearance::Drop;
    if (s.HeaderBuf[1] == CmdErr) return Clearance::Resend;
    if (s.HeaderBuf[1] != CmdAck) {
        Fail(s, host,
             "The calculator answered " + HeaderWord(headerCommand) + name + " with " +
                 PacketName(s.HeaderBuf[1]) +
                 " where its acknowledge was due. Nothing more was sent; try again.");
        return Clearance::Drop;
    }
    calcId = s.HeaderBuf[0];
    GetBlock(s, host, s.HeaderBuf, 4, false); // clear to send, or a refusal
    if (!s.Transferring) return Clearance::Drop;
    if (!FromSameCalculator(s, host, calcId, HeaderWord(headerCommand) + name,
                            "the clear to send or a refusal"))
        return Clearance::Drop;
    if (s.HeaderBuf[1] == CmdSkip) {
        const int code = ReadRefusalCode(s, host);
        if (!s.Transferring) return Clearance::Drop;
        // Out of memory (3) refuses as a skip does: a calculator that said so takes no data,
        // and sending it anyway would wait for an acknowledge that never comes.
        if (code >= 1 && code <= 3) {
            s.LastRefusal = static_cast<std::uint8_t>(code);
            host.VariableRefused(name, code);
            if (code != 1) SendAck(s, host);
            return Clearance::Drop;
        }
        // Any other code is taken as consent.
        return Clearance::Go;
    }
    if (s.HeaderBuf[1] != CmdCts) {
        Fail(s, host,
             "The calculator answered " + HeaderWord(headerCommand) + name + " with " +
                 PacketName(s.HeaderBuf[1]) +
                 " where a clear to send or a refusal was due. Nothing more was sent; try "
                 "again.");
        return Clearance::Drop;
    }
    return Clearance::Go;
}

// Sends the header packet framed in TransferBuf (length words included) and waits for the
// calculator's clearance, sending it again while the calculator finds it damaged.
// calcId takes the machine ID of the calculator that cleared it.
bool SendHeaderCleared(LinkState& s, LinkHost& host, std::uint8_t headerCommand,
                       std::uint16_t length, const std::string& name, std::uint8_t& calcId) {
    s.LastRefusal = 0;
    for (int attempt = 1;; ++attempt) {
        SendTransferBuf(s, host, headerCommand, length, false);
        if (CheckAbort(s, host)) return false;
        const Clearance c = AwaitClearance(s, host, name, headerCommand, calcId);
        if (c == Clearance::Go) return true;
        if (c == Clearance::Drop) return false;
        if (attempt == kSendAttempts) {
            Fail(s, host,
                 "The calculator found " + HeaderWord(headerCommand) + name +
                     " damaged (ERR, checksum error) each of the " + std::to_string(kSendAttempts) +
                     " times it was sent; the transfer was given up. Check the cable and send "
                     "again.");
            return false;
        }
    }
}

// After a data packet: the acknowledge of the calculator that cleared the header (calcId).
// send() sends the packet again while the calculator answers ERR (the data arrived damaged), a
// bounded number of times. Any other reply is no acknowledge: the data may not be stored, so
// it is named and the transfer ends. False when the transfer ended (stopped, or given up with
// a message).
template <typename SendData>
bool DataAcknowledged(LinkState& s, LinkHost& host, const std::string& name, std::uint8_t calcId,
                      SendData send) {
    for (int attempt = 1;; ++attempt) {
        send();
        if (CheckAbort(s, host)) return false;
        GetBlock(s, host, s.HeaderBuf, 4, false); // acknowledge
        if (CheckAbort(s, host)) return false;
        if (!FromSameCalculator(s, host, calcId, "the data of " + name, "the acknowledge"))
            return false;
        if (s.HeaderBuf[1] == CmdAck) return true;
        if (s.HeaderBuf[1] != CmdErr) {
            Fail(s, host,
                 "The calculator answered the data of " + name + " with " +
                     PacketName(s.HeaderBuf[1]) +
                     " where its acknowledge was due; the data may not be stored. Nothing more "
                     "was sent; try again.");
            return false;
        }
        if (attempt == kSendAttempts) {
            Fail(s, host,
                 "The calculator found the data of " + name +
                     " damaged (ERR, checksum error) each of the " + std::to_string(kSendAttempts) +
                     " times it was sent; the transfer was given up. Check the cable and send "
                     "again.");
            return false;
        }
    }
}

constexpr std::uint8_t kFlagArchived = 0x80;

// A TI-83 Plus family calculator refuses a variable it holds archived under that name, one whose
// version byte names a newer OS than its own, and one its archive has no room for.
void ExplainTi83PlusRefusal(LinkHost& host, const std::string& name, std::uint8_t version) {
    std::string text = "The calculator did not take " + name +
                       ". A TI-83 Plus or TI-84 Plus refuses a variable of a name it holds in its "
                       "archive (unarchive or delete it there, then send again)";
    if (version != 0) {
        char v[8];
        std::snprintf(v, sizeof v, "0x%02X", version);
        text += ", and one made for a newer operating system than its own (this one's version "
                "byte is " +
                std::string(v) + ")";
    }
    host.MessageBox("Error", text + ". Nothing was changed on the calculator.", MsgButtons::Ok,
                    MsgIcon::Error);
}

// The variable's name as the status line shows it: at most 8 characters.
std::string Ti8xStatusName(const LinkState& s, std::span<const std::uint8_t> header) {
    if (header.size() < 4) return {};
    // The TI-83 Plus family's tokens (5D 00, AA 00 ...) as the calculator shows them: L1, Str1.
    if (SpecOf(s.CalcModel).header == VarHeader::Ti83Plus && header.size() >= 11)
        return files::Ti83fDisplayName(header[2], header.subspan(3, 8));
    if (const VarHeader layout = SpecOf(s.CalcModel).header;
        layout == VarHeader::Name8 || layout == VarHeader::Ti83Plus) {
        const std::size_t n = std::min<std::size_t>(8, header.size() - 3);
        const auto* p = header.data() + 3;
        return std::string(reinterpret_cast<const char*>(p),
                           strnlen(reinterpret_cast<const char*>(p), n));
    }
    const std::size_t m =
        std::min({static_cast<std::size_t>(header[3]), std::size_t{8}, header.size() - 4});
    return std::string(reinterpret_cast<const char*>(header.data() + 4), m);
}

// A TI-86 takes a request to send only with the name field padded to 8 with spaces, as its
// listings give it; a file may hold the header without the padding.
void PadTi86Name(LinkState& s) {
    std::uint8_t* h = s.TransferBuf.data() + 2;
    if (s.DataLen < 4 || h[3] >= 8 || s.DataLen != 4 + h[3]) return;
    std::memset(h + s.DataLen, ' ', 12 - s.DataLen);
    s.DataLen = 12;
}

void SendTi8x(LinkState& s, LinkHost& host, const std::vector<std::uint8_t>& file,
              const std::string& path, std::uint8_t headerCommand) {
    const int backupParts = (s.CalcType == kTi86 && s.Ti86Backup) ? 4 : 3;
    auto walk = files::WalkTi8xFile(file, s.CalcType, backupParts, path);
    if (!walk.ok()) return Fail(s, host, walk.error);
    // A header that contradicts its data would have the calculator take the header's length
    // for the data's: sent only when the user agrees, as a file whose checksum fails.
    if (const std::string problem = files::Ti8xSizeProblem(file, s.CalcType, *walk.value);
        !problem.empty() &&
        host.MessageBox("Error",
                        "The file '" + path + "' is damaged: " + problem + ".\nSend it anyway?",
                        MsgButtons::YesNo, MsgIcon::None) != MsgAnswer::Yes) {
        s.Transferring = 0;
        return;
    }

    for (const files::Ti8xEntry& entry : walk.value->entries) {
        if (CheckAbort(s, host)) return;
        const auto header = std::span(file).subspan(entry.header.offset, entry.header.length);
        s.DataLen = static_cast<std::uint16_t>(header.size());
        std::memcpy(s.TransferBuf.data() + 2, header.data(), header.size());
        if (s.CalcFamily == Family::Ti83Plus && !entry.backup) {
            // The family's header has a version and a flag byte: an older file's 11-byte
            // header goes with both zero; --archive sets the flag to the archive.
            std::uint8_t* h = s.TransferBuf.data() + 2;
            if (s.DataLen == 11) {
                h[11] = 0;
                h[12] = 0;
                s.DataLen = 13;
            }
            if (s.SendToArchive && s.DataLen == 13) h[12] = kFlagArchived;
        }
        if (entry.backup) s.PartCount = static_cast<std::int16_t>(entry.blocks.size());
        if (headerCommand == CmdRts && s.CalcType == kTi86) PadTi86Name(s);
        FrameTransferBuf(s, s.DataLen);
        const std::string name = Ti8xStatusName(s, header);
        std::uint8_t calcId = 0;
        if (!SendHeaderCleared(s, host, headerCommand, s.DataLen, name, calcId)) {
            if (s.CalcFamily == Family::Ti83Plus && s.LastRefusal == 2 && !entry.backup)
                ExplainTi83PlusRefusal(host, name, s.DataLen >= 13 ? s.TransferBuf[2 + 11] : 0);
            return;
        }
        SendAck(s, host);
        if (!entry.backup) {
            host.SetStatus("Sending " + path + ": " + name + "...");
        }
        for (s.PartNo = 0; s.PartNo < static_cast<std::int16_t>(entry.blocks.size()); ++s.PartNo) {
            const files::Span& block = entry.blocks[static_cast<std::size_t>(s.PartNo)];
            s.DataLen = static_cast<std::uint16_t>(block.length);
            std::memcpy(s.TransferBuf.data() + 2, file.data() + block.offset, block.length);
            FrameTransferBuf(s, s.DataLen);
            const std::uint16_t length = s.DataLen;
            if (!DataAcknowledged(s, host, name, calcId,
                                  [&] { SendTransferBuf(s, host, CmdData, length, true); }))
                return;
        }
    }
    ResetMeter(s);
}

void PutLe(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void SendTi89(LinkState& s, LinkHost& host, const std::vector<std::uint8_t>& file,
              const std::string& path, std::uint8_t headerCommand) {
    auto walk = files::WalkTi89File(file, path);
    if (!walk.ok()) return Fail(s, host, walk.error);

    std::memset(s.FolderBuf, 0, sizeof s.FolderBuf);
    if (s.Ti89ToFold) {
        std::memcpy(s.FolderBuf, s.Ti89Folder, strnlen(s.Ti89Folder, 8));
    } else {
        std::memcpy(s.FolderBuf, walk.value->defaultFolder, 8);
    }
    const bool withFolder = !s.Ti89SendFold;
    if (!withFolder) std::memset(s.FolderBuf, 0, sizeof s.FolderBuf);
    std::size_t f = strnlen(s.FolderBuf, 8);

    for (const files::Ti89Entry& entry : walk.value->entries) {
        if (CheckAbort(s, host)) return;
        const std::size_t n = entry.nameLength;
        if (entry.folder) {
            if (!s.Ti89SendFold && !s.Ti89ToFold) {
                std::memset(s.FolderBuf, 0, sizeof s.FolderBuf);
                std::memcpy(s.FolderBuf, entry.name, n);
                f = n;
            }
            continue;
        }
        std::string fullName;
        if (withFolder) fullName.append(s.FolderBuf, f).push_back('\\');
        fullName.append(reinterpret_cast<const char*>(entry.name), n);
        const std::size_t k = fullName.size();
        const std::uint32_t S = entry.size;

        // Variable header: L, the size + 2, type, name length, name, a zero byte, checksum.
        s.DataLen = static_cast<std::uint16_t>(k + 7);
        std::uint8_t* buf = s.TransferBuf.data();
        PutLe(buf + 2, S + 2, 4);
        buf[6] = entry.type;
        buf[7] = static_cast<std::uint8_t>(k);
        std::memcpy(buf + 8, fullName.data(), k);
        buf[8 + k] = 0;
        FrameTransferBuf(s, s.DataLen);
        std::uint8_t calcId = 0;
        if (!SendHeaderCleared(s, host, headerCommand, s.DataLen, fullName, calcId)) return;
        SendAck(s, host);
        host.SetStatus("Sending " + path + ": " + fullName + "...");
        if (CheckAbort(s, host)) return;

        // Data packet: four zero bytes, the size big-endian, the data, the stored checksum.
        PutLe(buf, S + 6, 2);
        std::memset(buf + 2, 0, 4);
        buf[6] = static_cast<std::uint8_t>(S >> 8);
        buf[7] = static_cast<std::uint8_t>(S & 0xFF);
        std::memcpy(buf + 8, file.data() + entry.data.offset, S);
        PutLe(buf + 8 + S, entry.storedChecksum, 2);
        if (!DataAcknowledged(s, host, fullName, calcId, [&] {
                SendPacket(s, host, CmdData, buf, static_cast<std::int32_t>(S + 10), true);
            }))
            return;
        if (!s.Ti89MenuOnly) SendEot(s, host);
    }
    ResetMeter(s);
}

} // namespace

void SendFile(LinkState& s, LinkHost& host, std::uint8_t headerCommand) {
    // A name ending in ".." means the directory above; it is opened as a directory (and
    // refused) rather than taken for a file.
    const std::size_t len = strnlen(s.FileName, sizeof s.FileName);
    if (len >= 2 && std::strcmp(s.FileName + len - 2, "..") == 0 && len + 1 < sizeof s.FileName) {
        s.FileName[len] = '/';
        s.FileName[len + 1] = '\0';
    }
    SendFile(s, host, std::string(s.FileName, strnlen(s.FileName, sizeof s.FileName)),
             headerCommand);
}

void SendFile(LinkState& s, LinkHost& host, std::string path, std::uint8_t headerCommand) {
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, "..") == 0) path += '/';
    if (s.Usb) {
        // The calculator's own USB port has no receive screen: the file goes as requests to
        // send, each variable with its own end of transmission. A refusal ends the batch.
        if (UsbSendSilent(s, host, path, {}) != RequestResult::Done) s.Transferring = 0;
        return;
    }

    auto contents = files::ReadWholeFile(path);
    if (!contents.ok()) {
        return Fail(s, host, contents.error); // "Unable to open '...': why."
    }
    const std::vector<std::uint8_t>& file = *contents.value;
    std::memcpy(s.HeaderBuf, file.data(), std::min<std::size_t>(file.size(), 4));
    if (!files::HasCalcSignature(file) &&
        host.MessageBox("Error", "Not a valid TI file.\n \tContinue?", MsgButtons::YesNo,
                        MsgIcon::None) != MsgAnswer::Yes) {
        s.Transferring = 0;
        return;
    }
    s.SentFlash = 0;
    if (files::FamilyOfFile(file) == files::FileFamily::Flash) {
        // An application goes in its own Flash transfer; an operating system is refused there.
        SendFlashFile(s, host, file, path);
        s.SentFlash = 1;
        return;
    }
    // A file whose checksums do not hold would leave damaged bytes on the calculator. A
    // TI-89/92 backup's sum covers only its last part and cannot be checked: not asked.
    const files::FileInfo info = files::DescribeFile(file, path);
    if (info.error.empty() && info.checksumsOk == false &&
        host.MessageBox("Error",
                        "The file '" + path +
                            "' is damaged: its checksum does not hold.\nSend it anyway?",
                        MsgButtons::YesNo, MsgIcon::None) != MsgAnswer::Yes) {
        s.Transferring = 0;
        return;
    }
    host.SetStatus("Sending " + path + "...");
    SetCalcType(s, files::ModelFromSignature(file, s.CalcType));
    ShowCalcType(s, host);
    if (s.SendToArchive && s.CalcFamily != Family::Ti83Plus) {
        return Fail(s, host,
                    "The " + std::string(SpecOf(s.CalcModel).title) +
                        " takes no archive flag over the link, so '" + path +
                        "' was not sent. Send it without the archive option and archive it on "
                        "the calculator.");
    }
    s.FileLen = static_cast<std::int32_t>(file.size()) - 2;
    if (s.CalcFamily != Family::Ti89) {
        SendTi8x(s, host, file, path, headerCommand);
    } else {
        SendTi89(s, host, file, path, headerCommand);
    }
}

bool EndOfBatch(LinkState& s, LinkHost& host, EndRule rule) {
    // Over the calculator's own USB port every variable sent was ended already.
    if (s.Usb) return s.Transferring != 0;
    if (!s.Transferring) return false;
    // A Flash application's transfer has ended with its own end of transmission.
    if (s.SentFlash) return false;
    bool send = false;
    if (rule == EndRule::Batch) {
        send = s.Ti89MenuOnly || s.CalcFamily != Family::Ti89;
    } else {
        const bool ti89 = s.CalcFamily == Family::Ti89;
        send = (ti89 && s.Ti89MenuOnly) || (!ti89 && s.PartCount != 3);
    }
    if (send) SendEot(s, host);
    return send;
}

} // namespace quenbix
