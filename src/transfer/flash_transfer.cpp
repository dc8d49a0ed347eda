// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/flash_transfer.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "files/flash_file.h"
#include "files/naming.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "link/wire.h"
#include "transfer/answer_wait.h"
#include "transfer/file_output.h"
#include "transfer/receive_common.h"
#include "transfer/refusal.h"

namespace quenbix {

using namespace request_detail;

namespace {

constexpr std::uint8_t kFlagFlash = 0x80;
// A packet the calculator finds damaged (ERR) is sent this often in all before giving up.
constexpr int kAttempts = 4;

using Bytes = std::vector<std::uint8_t>;

void Fail(LinkState& s, LinkHost& host, const std::string& text) {
    ShowError(host, text);
    s.Transferring = 0;
}

void Progress(LinkState& s, std::size_t done, std::size_t total) {
    if (s.MeterCtl && total > 0)
        s.MeterCtl->SetProgress(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total));
}

void PutLe(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string RefusalText(LinkState& s, int code) {
    if (s.CalcFamily == Family::Ti89) {
        switch (code) {
        case 0x07:
            return "the application is not meant for this model";
        case 0x08:
            return "its signature was refused";
        case 0x03:
            return "it cannot replace (delete) the application it holds";
        default:
            return "rejection code " + std::to_string(code);
        }
    }
    switch (code) {
    case 3:
        return "its archive has no room for it";
    default:
        return "rejection code " + std::to_string(code) +
               " (a block outside its archive, or an application it does not take)";
    }
}

// Sends one packet and reads the acknowledge, again while the calculator answers ERR.
// False when the transfer ended (with a message).
bool SendAcknowledged(LinkState& s, AnswerWait& wait, std::uint8_t cmd, const Bytes& data,
                      const std::string& what) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SendRequestPacket(s, wait, cmd, data);
        if (!ReadHeader(s, wait)) {
            Ended(s, wait, wait, what);
            return false;
        }
        if (s.HeaderBuf[1] == CmdAck) return true;
        if (s.HeaderBuf[1] != CmdErr) {
            Unexpected(s, wait, what);
            return false;
        }
    }
    Fail(s, wait,
         "The calculator found " + what + " damaged (ERR) each of the " +
             std::to_string(kAttempts) +
             " times it was sent; the transfer was given up. Check "
             "the cable and send again.");
    return false;
}

// After a header: the calculator's clear to send, or its refusal.
bool Cleared(LinkState& s, AnswerWait& wait, const std::string& name, const std::string& what) {
    if (!ReadHeader(s, wait)) {
        Ended(s, wait, wait, what);
        return false;
    }
    if (s.HeaderBuf[1] == CmdSkip) {
        const int code = ReadRefusalCode(s, wait);
        SendAck(s, wait);
        Fail(s, wait,
             "The calculator refused the application " + name + ": " + RefusalText(s, code) +
                 ". What it took of it is not kept.");
        return false;
    }
    if (s.HeaderBuf[1] != CmdCts) {
        Unexpected(s, wait, what);
        return false;
    }
    SendAck(s, wait);
    return s.Transferring != 0;
}

// After the last block: the end of transmission and its acknowledge (ERR: the calculator
// refused the application as a whole, its signature).
bool Finish(LinkState& s, AnswerWait& wait, const std::string& name) {
    SendShortPacket(s, wait, CmdEot);
    const std::string what = "the end of the application " + name;
    if (!ReadHeader(s, wait)) {
        Ended(s, wait, wait, what);
        return false;
    }
    if (s.HeaderBuf[1] == CmdErr) {
        Fail(s, wait,
             "The calculator refused the application " + name +
                 " at its end (ERR): its signature or certificate was not accepted.");
        return false;
    }
    if (s.HeaderBuf[1] != CmdAck) {
        Unexpected(s, wait, what);
        return false;
    }
    return true;
}

void SendTi83PlusApp(LinkState& s, AnswerWait& wait, const files::FlashImage& image,
                     const std::string& name, const std::string& path) {
    const std::vector<files::FlashBlock> blocks = files::SplitFlashBlocks(image, kAppBlock83Plus);
    const std::size_t total = image.size();
    std::size_t done = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (CheckAbort(s, wait)) return;
        const files::FlashBlock& b = blocks[i];
        if (b.address < 0x4000 || b.address + b.data.size() > 0x8000) {
            return Fail(s, wait,
                        "'" + path + "' puts bytes at address " + std::to_string(b.address) +
                            " of a page, outside the 0x4000-0x7FFF an application occupies; "
                            "nothing more was sent.");
        }
        // Flash header: block size, type, size high word, flag, address, page.
        Bytes header;
        PutLe(header, static_cast<std::uint32_t>(b.data.size()), 2);
        header.push_back(files::kFlashApp);
        PutLe(header, 0, 2);
        header.push_back(kFlagFlash);
        PutLe(header, b.address, 2);
        PutLe(header, b.page, 2);
        const std::string what = "block " + std::to_string(i + 1) + " of the application " + name;
        if (!SendAcknowledged(s, wait, CmdVar, header, "the header of " + what)) return;
        if (!Cleared(s, wait, name, what)) return;
        if (!SendAcknowledged(s, wait, CmdData, b.data, what)) return;
        done += b.data.size();
        Progress(s, done, total);
    }
    Finish(s, wait, name);
}

void SendTi89App(LinkState& s, AnswerWait& wait, const files::FlashImage& image,
                 const std::string& name) {
    Bytes bytes;
    for (const files::FlashSegment& seg : image.segments)
        bytes.insert(bytes.end(), seg.data.begin(), seg.data.end());
    // Request to send: total size, type, name length, name, and one byte the notes call the
    // hardware ID (sent as 0: their example's checksum holds only for 0).
    Bytes header;
    PutLe(header, static_cast<std::uint32_t>(bytes.size()), 4);
    header.push_back(files::kFlashApp);
    header.push_back(static_cast<std::uint8_t>(name.size()));
    for (char c : name) // bytewise: GCC 12 warns falsely on a range insert here
        header.push_back(static_cast<std::uint8_t>(c));
    header.push_back(0);
    if (!SendAcknowledged(s, wait, CmdRts, header, "the request to send " + name)) return;
    if (!Cleared(s, wait, name, "the request to send " + name)) return;
    const std::size_t count = (bytes.size() + kAppBlock89 - 1) / kAppBlock89;
    for (std::size_t i = 0; i < count; ++i) {
        if (CheckAbort(s, wait)) return;
        const std::string what = "block " + std::to_string(i + 1) + " of the application " + name;
        if (i > 0) {
            SendShortPacket(s, wait, CmdCont);
            if (!ReadHeader(s, wait)) {
                Ended(s, wait, wait, what);
                return;
            }
            if (s.HeaderBuf[1] != CmdAck) {
                Unexpected(s, wait, what);
                return;
            }
            if (!Cleared(s, wait, name, what)) return;
        }
        const std::size_t at = i * kAppBlock89;
        const std::size_t n = std::min(kAppBlock89, bytes.size() - at);
        const Bytes block(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!SendAcknowledged(s, wait, CmdData, block, what)) return;
        Progress(s, at + n, bytes.size());
    }
    Finish(s, wait, name);
}

// The revision an application's own header gives (fields 80 2n and 80 3n, the last byte of
// each), as the Flash file's two revision bytes carry it.
void RevisionFromAppHeader(files::FlashObject& object) {
    if (object.segments.empty()) return;
    const Bytes& b = object.segments.front().data;
    const std::size_t end = std::min<std::size_t>(b.size(), 128);
    for (std::size_t i = 0; i + 1 < end; ++i) {
        if (b[i] != 0x80) continue;
        const std::uint8_t field = b[i + 1] & 0xF0;
        const std::size_t n = b[i + 1] & 0x0F;
        if (n == 0 || n > 4 || i + 2 + n > b.size()) continue;
        if (field == 0x20) object.revisionMajor = b[i + 1 + n];
        if (field == 0x30) object.revisionMinor = b[i + 1 + n];
    }
}

// Writes the fetched application into its file in the current directory, asking before an
// existing file is replaced.
RequestResult SaveApp(LinkState& s, LinkHost& host, const files::FlashObject& object) {
    const auto built = files::BuildFlashFile(object);
    if (!built.ok()) {
        ShowError(host, "The application " + object.name + " cannot be written: " + built.error);
        return RequestResult::Failed;
    }
    const std::string ext = files::FlashExtension(object.device, object.dataType, false,
                                                  s.CalcModel == Model::Voyage200);
    const std::string path = files::SafeFileName(object.name, s.CalcType) + "." + ext;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        std::snprintf(s.TextBuf, sizeof s.TextBuf, "File '%s' exists.\nOverwrite?", path.c_str());
        if (host.MessageBox("Error", s.TextBuf, MsgButtons::YesNo, MsgIcon::None) !=
            MsgAnswer::Yes) {
            ShowError(host, "The application was not saved: " + path + " exists.");
            return RequestResult::Failed;
        }
    }
    PendingFile out;
    std::string error;
    if (!out.Create(path, error) || !out.Commit(*built.value, error)) {
        ShowError(host, "Cannot write to file " + path + ": " + error);
        return RequestResult::Failed;
    }
    host.FileSaved(path);
    return RequestResult::Done;
}

// The TI-83 Plus family's answer: per block a Flash header and its data; then the end of
// transmission. The pages are renumbered from 0 in the file, as the files here have them.
RequestResult FetchTi83PlusApp(LinkState& s, AnswerWait& wait, const std::string& name,
                               files::FlashObject& object, const std::string& what) {
    const std::uint32_t most = SpecOf(s.CalcModel).memory.archive;
    std::uint32_t total = 0;
    std::map<std::uint16_t, std::uint16_t> pageOf; // the calculator's page: the file's
    for (;;) {
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        const std::uint8_t cmd = s.HeaderBuf[1];
        if (cmd == CmdEot) {
            SendAck(s, wait);
            break;
        }
        if (cmd == CmdSkip) {
            ReadRefusalCode(s, wait);
            SendAck(s, wait);
            ShowError(wait, "The calculator holds no application " + name + ".");
            return RequestResult::NotFound;
        }
        if (cmd != CmdVar) return Unexpected(s, wait, what);
        Bytes header;
        const bool ok = ReadData(s, wait, header);
        SendAck(s, wait);
        if (!s.Transferring) return Ended(s, wait, wait, what);
        if (!ok || header.size() != 10 || header[2] != files::kFlashApp) {
            ShowError(wait, "The application " + name +
                                " arrived with a damaged block header; nothing was saved. Check "
                                "the cable and try again.");
            StopTransfer(s);
            return RequestResult::Failed;
        }
        const std::uint16_t size = static_cast<std::uint16_t>(header[0] | header[1] << 8);
        const std::uint16_t address = static_cast<std::uint16_t>(header[6] | header[7] << 8);
        const std::uint16_t page = static_cast<std::uint16_t>(header[8] | header[9] << 8);
        SendClearance(s, wait);
        if (!ReadHeader(s, wait) || !ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, what);
        Bytes data;
        const bool dataOk = ReadData(s, wait, data);
        SendAck(s, wait);
        if (!s.Transferring) return Ended(s, wait, wait, what);
        total += static_cast<std::uint32_t>(data.size());
        if (!dataOk || data.size() != size || address < 0x4000 || address + size > 0x8000 ||
            total > most) {
            ShowError(wait, "The application " + name +
                                " arrived damaged or larger than the calculator's archive; "
                                "nothing was saved. Check the cable and try again.");
            StopTransfer(s);
            return RequestResult::Failed;
        }
        const auto [it, fresh] = pageOf.emplace(page, static_cast<std::uint16_t>(pageOf.size()));
        (void)fresh;
        const std::uint16_t filePage = it->second;
        // A block that follows the last one on the same page joins its segment.
        if (!object.segments.empty() && object.segments.back().page == filePage &&
            object.segments.back().address + object.segments.back().data.size() == address) {
            auto& seg = object.segments.back().data;
            seg.insert(seg.end(), data.begin(), data.end());
        } else {
            object.segments.push_back({filePage, address, std::move(data)});
        }
        Progress(s, total, most);
    }
    return object.segments.empty() ? RequestResult::Failed : RequestResult::Done;
}

// The TI-89/92 family's answer: one header with the size, then data packets with a continue
// between them, then the end of transmission.
RequestResult FetchTi89App(LinkState& s, AnswerWait& wait, const std::string& name,
                           files::FlashObject& object, const std::string& what) {
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] == CmdSkip) {
        ReadRefusalCode(s, wait);
        SendAck(s, wait);
        ShowError(wait, "The calculator holds no application " + name + ".");
        return RequestResult::NotFound;
    }
    if (s.HeaderBuf[1] != CmdVar) return Unexpected(s, wait, what);
    Bytes header;
    const bool ok = ReadData(s, wait, header);
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    if (!ok || header.size() < 6 || header[4] != files::kFlashApp) {
        ShowError(wait, "The application " + name + " arrived with a damaged header.");
        StopTransfer(s);
        return RequestResult::Failed;
    }
    const std::uint32_t size =
        static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
        static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (size > SpecOf(s.CalcModel).memory.archive) {
        ShowError(wait, "The calculator announced an application of " + std::to_string(size) +
                            " bytes, more than its archive holds; nothing was saved.");
        StopTransfer(s);
        return RequestResult::Failed;
    }
    for (;;) {
        SendClearance(s, wait);
        if (!ReadHeader(s, wait) || !ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, what);
        Bytes data;
        const bool dataOk = ReadData(s, wait, data);
        SendAck(s, wait);
        if (!s.Transferring) return Ended(s, wait, wait, what);
        if (!dataOk || object.binary.size() + data.size() > size) {
            ShowError(wait, "The application " + name +
                                " arrived damaged or longer than announced; nothing was saved.");
            StopTransfer(s);
            return RequestResult::Failed;
        }
        object.binary.insert(object.binary.end(), data.begin(), data.end());
        Progress(s, object.binary.size(), size);
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        const std::uint8_t cmd = s.HeaderBuf[1];
        SendAck(s, wait);
        if (cmd == CmdEot) break;
        if (cmd != CmdCont) return Unexpected(s, wait, what);
    }
    if (object.binary.size() != size) {
        ShowError(wait, "The application " + name + " ended after " +
                            std::to_string(object.binary.size()) + " of its " +
                            std::to_string(size) + " bytes; nothing was saved.");
        return RequestResult::Failed;
    }
    return RequestResult::Done;
}

} // namespace

void SendFlashFile(LinkState& s, LinkHost& host, std::span<const std::uint8_t> file,
                   const std::string& path, const RequestOptions& options) {
    const auto read = files::ReadFlashFile(file, path);
    if (!read.ok()) return Fail(s, host, read.error);
    const files::FlashFile& flash = *read.value;
    if (files::IsFlashOs(flash)) {
        return Fail(s, host,
                    "'" + path +
                        "' is an operating system. Quenbix does not replace a calculator's "
                        "operating system; nothing was sent.");
    }
    const files::FlashPart& part = flash.objectPart();
    if (part.dataType != files::kFlashApp) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", part.dataType);
        return Fail(s, host,
                    "'" + path + "' holds a Flash object of type " + type +
                        " (a certificate or licence), not an application; nothing was sent.");
    }
    const auto model = ModelForCalcId(part.device);
    if (!model) {
        char device[8];
        std::snprintf(device, sizeof device, "0x%02X", part.device);
        return Fail(s, host,
                    "'" + path + "' is an application for a device of code " + device +
                        ", which Quenbix does not speak to over the link; nothing was sent.");
    }
    // The family's binary applications are the TI-84 Plus CE's, which has no link port.
    if (SpecOf(*model).family == Family::Ti83Plus && !part.intelHex()) {
        return Fail(s, host,
                    "'" + path +
                        "' is a TI-84 Plus CE application; the CE has no link port and its "
                        "applications do not run on the TI-83 Plus or TI-84 Plus. Nothing was "
                        "sent.");
    }
    AdoptMachineId(s, part.device);
    ShowCalcType(s, host);
    const auto image = files::DecodeFlashPart(file, part, path);
    if (!image.ok()) return Fail(s, host, image.error);
    const std::string name = part.nameText();
    host.SetStatus("Sending " + path + ": " + name + "...");
    AnswerWait wait(s, host, options.answerWait);
    if (s.CalcFamily == Family::Ti83Plus)
        SendTi83PlusApp(s, wait, *image.value, name, path);
    else
        SendTi89App(s, wait, *image.value, name);
    if (s.MeterCtl) s.MeterCtl->SetProgress(0, 1);
}

RequestResult RequestApp(LinkState& s, LinkHost& host, const DirEntry& entry,
                         const RequestOptions& options) {
    AnswerWait wait(s, host, options.answerWait);
    const std::string what = "the request for the application " + entry.name;
    files::FlashObject object;
    object.dataType = files::kFlashApp;
    object.name = entry.name;
    Bytes request;
    if (s.CalcFamily == Family::Ti83Plus) {
        // 11 bytes: size 0, type, name padded to 8.
        request = {0, 0, files::kFlashApp};
        for (std::size_t i = 0; i < 8; ++i)
            request.push_back(i < entry.name.size() ? static_cast<std::uint8_t>(entry.name[i]) : 0);
        object.device = files::kFlashDevice83Plus;
        object.intelHex = true;
    } else {
        request = {0, 0, 0, 0, files::kFlashApp, static_cast<std::uint8_t>(entry.name.size())};
        for (char c : entry.name) // bytewise: GCC 12 warns falsely on a range insert here
            request.push_back(static_cast<std::uint8_t>(c));
        object.device = SpecOf(s.CalcModel).calcId;
        object.intelHex = false;
    }
    if (!SendRequest(s, wait, request, what)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    const RequestResult r = s.CalcFamily == Family::Ti83Plus
                                ? FetchTi83PlusApp(s, wait, entry.name, object, what)
                                : FetchTi89App(s, wait, entry.name, object, what);
    if (r != RequestResult::Done) return r;
    if (object.intelHex) RevisionFromAppHeader(object);
    return SaveApp(s, wait, object);
}

} // namespace quenbix
