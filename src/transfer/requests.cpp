// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/requests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/calc_file.h"
#include "files/naming.h"
#include "files/read_back.h"
#include "files/writers.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/wire.h"
#include "transfer/answer_wait.h"
#include "transfer/directory.h"
#include "transfer/file_output.h"
#include "transfer/flash_transfer.h"
#include "transfer/receive.h"
#include "transfer/receive_common.h"
#include "transfer/refusal.h"
#include "transfer/send.h"
#include "transfer/usb_transfers.h"

namespace quenbix {

using namespace request_detail;

namespace {

constexpr std::uint8_t kTypeBackup83 = 0x13;
// How long the PC waits for the acknowledge the TI-83 Plus family may send after the end of a
// silent send.
constexpr std::chrono::milliseconds kEotAcknowledgeWait{500};

// Counts the files the receive code reports saved, to tell a saved variable from one that was
// only taken off the cable.
class SaveCounter : public AnswerWait {
  public:
    using AnswerWait::AnswerWait;
    void FileSaved(const std::string& path) override {
        ++saved;
        AnswerWait::FileSaved(path);
    }
    int saved = 0;
};

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The variable header of a request: the one the listing gave (TI-8x), or the name with its
// folder (TI-89/92 family: size 0, type, name length, "folder\name").
std::vector<std::uint8_t> RequestHeader(const ModelSpec& spec, const DirEntry& e) {
    std::vector<std::uint8_t> h;
    if (spec.family == Family::Ti89) {
        const std::string full = e.FullName();
        PutLe(h, 0, 4);
        h.push_back(e.type);
        h.push_back(static_cast<std::uint8_t>(full.size()));
        for (char c : full) // bytewise: GCC 12 warns falsely on a range insert here
            h.push_back(static_cast<std::uint8_t>(c));
        return h;
    }
    if (!e.header.empty()) return e.header;
    PutLe(h, e.size, 2);
    h.push_back(e.type);
    if (spec.header == VarHeader::Ti86) {
        h.push_back(static_cast<std::uint8_t>(e.name.size()));
        for (char c : e.name)
            h.push_back(static_cast<std::uint8_t>(c));
        while (h.size() < 12)
            h.push_back(' ');
    } else {
        for (char c : e.name)
            h.push_back(static_cast<std::uint8_t>(c));
        h.resize(11, 0);
    }
    return h;
}

// The TI-89/92 name asked for, its folder "main" when the entry names none.
std::string AskedName(const DirEntry& e) {
    return (e.folder.empty() ? std::string("main") : e.folder) + "\\" + e.name;
}

// After the request and the calculator's acknowledge: its answer. TI-89/92 family: the end of
// transmission that follows a variable.
void CloseTi89Answer(LinkState& s, AnswerWait& wait) {
    if (s.CalcFamily != Family::Ti89 || !s.Transferring) return;
    if (ReadHeader(s, wait) && s.HeaderBuf[1] == CmdEot) SendAck(s, wait);
}

// Sends the request and reads the acknowledge and the first packet of the answer into
// HeaderBuf. Returns Done when a variable header came; otherwise the result to give.
RequestResult AskFor(LinkState& s, AnswerWait& wait, const DirEntry& entry,
                     const std::string& what) {
    if (!SendRequest(s, wait, RequestHeader(SpecOf(s.CalcModel), entry), what))
        return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    if (!ReadHeader(s, wait)) {
        // The TI-89/92 family says nothing more about a variable it does not hold.
        if (wait.TimedOut() && s.CalcFamily == Family::Ti89) {
            ShowError(wait, "The calculator has no variable " +
                                ShownCalcName(entry.FullName(), s.CalcType, true) +
                                " (it acknowledged the request and sent nothing).");
            return RequestResult::NotFound;
        }
        return Ended(s, wait, wait, what);
    }
    if (s.HeaderBuf[1] == CmdSkip) {
        ReadRefusalCode(s, wait);
        SendAck(s, wait);
        ShowError(wait,
                  "The calculator has no variable " +
                      ShownCalcName(entry.FullName(), s.CalcType, s.CalcFamily == Family::Ti89) +
                      ".");
        return RequestResult::NotFound;
    }
    if (s.HeaderBuf[1] != CmdVar) return Unexpected(s, wait, what);
    return RequestResult::Done;
}

} // namespace

namespace request_detail {

void ShowError(LinkHost& host, const std::string& text) {
    host.MessageBox("Error", text, MsgButtons::Ok, MsgIcon::Error);
}

std::string Hex(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

void SendRequestPacket(LinkState& s, LinkHost& host, std::uint8_t command,
                       const std::vector<std::uint8_t>& data) {
    std::memcpy(s.TransferBuf.data() + 2, data.data(), data.size());
    const auto length = static_cast<std::uint16_t>(data.size());
    FrameTransferBuf(s, length);
    SendTransferBuf(s, host, command, length, false);
}

bool ReadHeader(LinkState& s, AnswerWait& wait) {
    GetBlock(s, wait, s.HeaderBuf, 4, false);
    if (!s.Transferring) return false;
    const std::uint8_t from = NormaliseMachineId(s.HeaderBuf[0]);
    if (from == s.CalcType) return true;
    const std::string title = ModelTitle(from);
    const std::string model = title.rfind("model code", 0) == 0 ? "" : " (a " + title + ")";
    ShowError(wait, "A packet came with machine ID " + Hex(s.HeaderBuf[0]) + model +
                        ", but the calculator chosen is the " + ModelTitle(s) +
                        ". It was refused and nothing was saved; choose the model on the cable "
                        "and try again.");
    wait.GiveUp();
    return false;
}

bool ReadData(LinkState& s, LinkHost& host, std::vector<std::uint8_t>& data) {
    const std::uint16_t length = PacketWord(s.HeaderBuf + 2);
    PacketCheck check;
    ReadPacketData(s, host, s.TransferBuf.data(), s.TransferBuf.size(), length, false, check);
    if (!s.Transferring || check.oversized || !check.checksumOk) return false;
    data.assign(s.TransferBuf.begin(), s.TransferBuf.begin() + length);
    return true;
}

bool SendRequest(LinkState& s, AnswerWait& wait, const std::vector<std::uint8_t>& data,
                 const std::string& what) {
    constexpr int kSendAttempts = 4;
    for (int attempt = 1;; ++attempt) {
        SendRequestPacket(s, wait, CmdReq, data);
        if (!ReadHeader(s, wait)) return false;
        if (s.HeaderBuf[1] != CmdErr) return true;
        if (attempt == kSendAttempts) {
            ShowError(wait, "The calculator found " + what +
                                " damaged (ERR, checksum error) each of the " +
                                std::to_string(kSendAttempts) +
                                " times it was sent; it was given up. Check the cable and try "
                                "again.");
            wait.GiveUp();
            return false;
        }
    }
}

RequestResult Ended(LinkState& s, LinkHost& host, const AnswerWait& wait, const std::string& what) {
    if (wait.GaveUp()) return RequestResult::Failed;
    if (wait.TimedOut()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g",
                      static_cast<double>(wait.limit().count()) / 1000.0);
        ShowError(host, "No answer from the calculator to " + what + " within " + seconds +
                            " s. Check that the calculator is on and on its home screen (no "
                            "program running, no menu open), that the cable is plugged in at "
                            "both ends, and that the model chosen (" +
                            ModelTitle(s) + ") is the one on the cable.");
        return RequestResult::NoAnswer;
    }
    return wait.ErrorSaid() ? RequestResult::Failed : RequestResult::Stopped;
}

RequestResult Unexpected(LinkState& s, LinkHost& host, const std::string& what) {
    ShowError(host, "The calculator answered " + what + " with an unexpected packet, " +
                        PacketName(s.HeaderBuf[1]) + ". Nothing was saved; try again.");
    StopTransfer(s);
    return RequestResult::Failed;
}

} // namespace request_detail

std::string ModelTitle(std::uint8_t calcType) {
    switch (calcType) {
    case kTi82:
        return "TI-82";
    case kTi83:
        return "TI-83";
    case kTi85:
        return "TI-85";
    case kTi86:
        return "TI-86";
    case kTi89:
        return "TI-89/TI-92 Plus";
    case kTi92:
        return "TI-92";
    default:
        if (const auto model = ModelForCalcType(calcType)) return SpecOf(*model).title;
        return "model code " + std::to_string(calcType);
    }
}

std::string ModelTitle(const LinkState& s) {
    if (!ModelHasCode(s) || ModelForCalcType(s.CalcType) == s.CalcModel)
        return ModelTitle(s.CalcType);
    return SpecOf(s.CalcModel).title;
}

bool SupportsRequests(std::uint8_t calcType) {
    const auto model = ModelForCalcType(calcType);
    return model && SpecOf(*model).answersRequests;
}

std::string NoRequestsText(std::uint8_t calcType, const std::string& what) {
    return "The " + ModelTitle(calcType) + " does not answer requests from the PC, so it cannot " +
           what +
           ". Use the transfers it has: send from its LINK menu while the PC receives "
           "(receive, receive-group), or put it on its receive screen and send from the PC "
           "(send).";
}

RequestResult RequestVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                              const RequestOptions& options) {
    if (s.Usb) return UsbRequestVariable(s, host, entry, options);
    if (!SupportsRequests(s.CalcType)) {
        ShowError(host, NoRequestsText(s.CalcType, "fetch a variable by name"));
        return RequestResult::Unsupported;
    }
    if (entry.type == kTypeApp && s.CalcFamily != Family::Ti8x)
        return RequestApp(s, host, entry, options);
    SaveCounter wait(s, host, options.answerWait);
    const std::string what = "the request for " + entry.FullName();
    const RequestResult asked = AskFor(s, wait, entry, what);
    if (asked != RequestResult::Done) return asked;
    ReceiveVarsAfterHeader(s, wait, entry.folder,
                           s.CalcFamily == Family::Ti89 ? AskedName(entry) : entry.name,
                           entry.attribute);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    CloseTi89Answer(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    return wait.saved > 0 ? RequestResult::Done : RequestResult::Failed;
}

RequestResult FetchVariable(LinkState& s, LinkHost& host, const DirEntry& entry, FetchedVar& out,
                            const RequestOptions& options) {
    if (s.Usb) {
        ShowError(host, "Over the calculator's own USB port variables are fetched into files of "
                        "their own, not into a group file: leave out --group.");
        return RequestResult::Unsupported;
    }
    if (!SupportsRequests(s.CalcType)) {
        ShowError(host, NoRequestsText(s.CalcType, "fetch a variable by name"));
        return RequestResult::Unsupported;
    }
    if (entry.type == kTypeApp && s.CalcFamily != Family::Ti8x) {
        ShowError(host, "The application " + entry.name +
                            " goes into a Flash file of its own, not into a group: fetch it by "
                            "its name.");
        return RequestResult::Unsupported;
    }
    AnswerWait wait(s, host, options.answerWait);
    const std::string what = "the request for " + entry.FullName();
    const RequestResult asked = AskFor(s, wait, entry, what);
    if (asked != RequestResult::Done) return asked;
    std::vector<std::uint8_t> header;
    const bool headerOk = ReadData(s, wait, header);
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    SendClearance(s, wait);
    std::vector<std::uint8_t> part;
    PacketCheck check;
    if (ReadHeader(s, wait)) { // the acknowledge, then the data's header
        if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, what);
        ReadDataPacketBody(s, wait, s.CalcFamily == Family::Ti89, part, check);
    }
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    CloseTi89Answer(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    if (!headerOk || check.oversized || !check.checksumOk ||
        (s.CalcFamily == Family::Ti89 && !Ti89DataWellFormed(part))) {
        ShowError(wait, "The variable " + entry.FullName() +
                            " arrived damaged or too large and was left out. Check the cable and "
                            "try again.");
        return RequestResult::Failed;
    }
    if (s.CalcFamily == Family::Ti89) {
        // The header's name, its folder the one asked for when it gives none.
        const std::size_t n = header.size() >= 6 ? header[5] : 0;
        std::string full = header.size() >= 6 + n
                               ? std::string(header.begin() + 6, header.begin() + 6 + n)
                               : std::string();
        full.resize(strnlen(full.c_str(), full.size()));
        if (full.find('\\') == std::string::npos)
            full = (entry.folder.empty() ? std::string("main") : entry.folder) + "\\" + full;
        if (full != AskedName(entry)) {
            ReportNotAsked(wait, AskedName(entry), full);
            return RequestResult::Failed;
        }
    } else if (DirEntry came;
               !DecodeTi8xEntry(s.CalcType, header, came) || came.name != entry.name) {
        ReportNotAsked(wait, entry.name, came.name);
        return RequestResult::Failed;
    }
    out.folder = entry.folder;
    out.attribute = entry.attribute;
    out.header = std::move(header);
    out.parts = {std::move(part)};
    return RequestResult::Done;
}

std::string WriteFetchedGroup(LinkState& s, LinkHost& host, const std::string& chosen,
                              const std::vector<FetchedVar>& vars) {
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    if (s.CalcFamily == Family::Ti89) {
        std::vector<files::Ti89GroupVar> group;
        for (const FetchedVar& v : vars) {
            const auto& h = v.header;
            if (h.size() < 6 || 6u + h[5] > h.size()) continue;
            std::string full(h.begin() + 6, h.begin() + 6 + h[5]);
            std::string folder = v.folder.empty() ? "main" : v.folder;
            const auto slash = full.find('\\');
            if (slash != std::string::npos) {
                folder = full.substr(0, slash);
                full = full.substr(slash + 1);
            }
            full.resize(strnlen(full.c_str(), full.size()));
            if (folder.empty() || folder.size() > 8 || full.empty() || full.size() > 8) {
                ReportBadName(s, host, full);
                continue;
            }
            group.push_back({std::vector<std::uint8_t>(folder.begin(), folder.end()),
                             std::vector<std::uint8_t>(full.begin(), full.end()), h[4],
                             v.parts.empty() ? std::vector<std::uint8_t>() : v.parts[0],
                             v.attribute});
        }
        bytes = ModelHasCode(s) ? files::WriteTi89GroupFile(s.CalcModel, s.Ti89Save92 != 0, group)
                                : files::WriteTi89GroupFile(s.CalcType, SavesAsTi92Plus(s), group);
        count = group.size();
    } else {
        std::vector<files::Ti8xEntryData> entries;
        for (const FetchedVar& v : vars)
            entries.push_back({v.header, v.parts});
        auto built = files::BuildTi8xFile(s.CalcType, entries);
        if (!built.ok()) {
            ShowError(host, "The group cannot be written: " + built.error +
                                " Fetch the variables into files of their own, or fewer at a "
                                "time.");
            return {};
        }
        bytes = std::move(*built.value);
        count = entries.size();
    }
    const std::string path = ModelHasCode(s) ? files::ApplyGroupExtension(chosen, s.CalcModel)
                                             : files::ApplyGroupExtension(chosen, s.CalcType);
    // Every file written is one the reader of info and send reads back whole.
    const std::string problem = files::ReadBackProblem(bytes, count, path);
    if (!problem.empty()) {
        ShowError(host, "The group was not saved: " + problem + ".");
        return {};
    }
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::snprintf(s.TextBuf, sizeof s.TextBuf, "File '%s' exists.\nOverwrite?", path.c_str());
        if (host.MessageBox("Error", s.TextBuf, MsgButtons::YesNo, MsgIcon::None) !=
            MsgAnswer::Yes) {
            ShowError(host, "The group was not saved: " + path + " exists.");
            return {};
        }
    }
    PendingFile out;
    std::string error;
    if (!out.Create(path, error) || !out.Commit(bytes, error)) {
        ShowError(host, "Cannot write to file " + path + ": " + error);
        return {};
    }
    host.FileSaved(path);
    return path;
}

bool SupportsDelete(const LinkState& s) {
    return s.Usb || (s.CalcFamily == Family::Ti83Plus && SpecOf(s.CalcModel).linkPort);
}

RequestResult DeleteVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                             const RequestOptions& options) {
    if (s.Usb) return UsbDeleteVariable(s, host, entry, options);
    if (!SupportsDelete(s)) {
        ShowError(host, "The " + ModelTitle(s.CalcType) +
                            " takes no request to delete a variable: delete it on the "
                            "calculator (MEM, Delete).");
        return RequestResult::Unsupported;
    }
    AnswerWait wait(s, host, options.answerWait);
    const std::string what = "the request to delete " + entry.name;
    // size, type, name[8]: the 11-byte header, without the version and flag bytes.
    std::vector<std::uint8_t> header;
    PutLe(header, entry.size, 2);
    header.push_back(entry.type);
    for (std::size_t i = 0; i < 8; ++i)
        header.push_back(i < entry.name.size() ? static_cast<std::uint8_t>(entry.name[i]) : 0);
    SendRequestPacket(s, wait, CmdDel, header);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    // The second acknowledge says it is done; a refusal that it holds no such variable.
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] == CmdSkip) {
        ReadRefusalCode(s, wait);
        SendAck(s, wait);
        ShowError(wait, "The calculator has no variable " +
                            ShownCalcName(entry.name, s.CalcType, false) + " to delete.");
        return RequestResult::NotFound;
    }
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    return RequestResult::Done;
}

RequestResult RequestBackup(LinkState& s, LinkHost& host, const RequestOptions& options) {
    if (s.Usb) {
        ShowError(host, "A backup is not sent over the calculator's own USB port: fetch the "
                        "variables with get --all.");
        return RequestResult::Unsupported;
    }
    if (!SupportsRequests(s.CalcType)) {
        ShowError(host, NoRequestsText(s.CalcType, "send a backup when asked"));
        return RequestResult::Unsupported;
    }
    // The TI-83 Plus family's backup request is the TI-83's with its 13-byte header (the notes'
    // pages for it are the TI-83's adapted; no calculator here has confirmed it).
    const bool plus = s.CalcFamily == Family::Ti83Plus;
    if (s.CalcType != kTi83 && !plus) {
        ShowError(host, "The " + ModelTitle(s) +
                            " sends no backup when the PC asks for one. Start the backup on the "
                            "calculator (LINK, Backup) while the PC receives (receive).");
        return RequestResult::Unsupported;
    }
    SaveCounter wait(s, host, options.answerWait);
    const std::string what = "the backup request";
    std::vector<std::uint8_t> header = {0, 0, kTypeBackup83};
    header.resize(plus ? 13 : 11, 0);
    if (!SendRequest(s, wait, header, what)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] == CmdSkip) {
        ReadRefusalCode(s, wait);
        SendAck(s, wait);
        ShowError(wait, "The calculator refused the backup request.");
        return RequestResult::Refused;
    }
    if (s.HeaderBuf[1] != CmdVar) return Unexpected(s, wait, what);
    ReceiveVarsAfterHeader(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    return wait.saved > 0 ? RequestResult::Done : RequestResult::Failed;
}

namespace {
class RefusalWatch : public AnswerWait {
  public:
    using AnswerWait::AnswerWait;
    // Told here, with what a refusal of a silent send means, in place of the host's own words.
    void VariableRefused(std::string_view name, int code) override {
        refused = true;
        const std::string why =
            code == 3 ? kOutOfMemoryReason : "it may be locked or archived on the calculator";
        ShowError(*this, "The calculator refused " + std::string(name) + ": " + why + " (code " +
                             std::to_string(code) + ").");
    }
    bool refused = false;
};
} // namespace

RequestResult SendSilent(LinkState& s, LinkHost& host, const std::string& path,
                         const RequestOptions& options) {
    if (s.Usb) return UsbSendSilent(s, host, path, options);
    // The model comes from the file's signature; a TI-82 or TI-85 file cannot go silently.
    auto contents = files::ReadWholeFile(path);
    if (contents.ok()) {
        const std::uint8_t model = files::ModelFromSignature(*contents.value, s.CalcType);
        if (!SupportsRequests(model)) {
            ShowError(host, NoRequestsText(model, "take a file without waiting on its receive "
                                                  "screen"));
            s.Transferring = 0;
            return RequestResult::Unsupported;
        }
    }
    RefusalWatch wait(s, host, options.answerWait);
    SendFile(s, wait, path, CmdRts);
    const std::string what = "the request to send " + path;
    if (!s.Transferring) {
        if (wait.TimedOut()) return Ended(s, host, wait, what);
        return wait.refused ? RequestResult::Refused : RequestResult::Failed;
    }
    if (wait.refused) return RequestResult::Refused;
    if (s.CalcFamily == Family::Ti83Plus) {
        // The family's notes show no acknowledge after this end of transmission: one that
        // comes is taken, and none within a short wait is no failure.
        SendShortPacket(s, wait, CmdEot);
        AnswerWait brief(s, host, std::min(kEotAcknowledgeWait, options.answerWait));
        GetBlock(s, brief, s.ReplyBuf, 4, false);
        if (brief.TimedOut()) {
            s.Transferring = 1;
            return RequestResult::Done;
        }
        if (!s.Transferring) return Ended(s, host, wait, "the end of transmission");
        return RequestResult::Done;
    }
    if (s.CalcFamily != Family::Ti89 || s.Ti89MenuOnly) SendEot(s, wait);
    if (!s.Transferring) return Ended(s, host, wait, "the end of transmission");
    return RequestResult::Done;
}

RequestResult ReadyCheck(LinkState& s, LinkHost& host, ReadyInfo& out,
                         const RequestOptions& options) {
    AnswerWait wait(s, host, options.answerWait);
    SendShortPacket(s, wait, CmdRdy);
    // Any model's answer is taken: the ready check is how the PC learns which one is there.
    GetBlock(s, wait, s.HeaderBuf, 4, false);
    if (!s.Transferring) {
        if (wait.TimedOut()) return RequestResult::NoAnswer; // the caller says what that means
        return RequestResult::Stopped;
    }
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, "the ready check");
    out.machineId = s.HeaderBuf[0];
    out.ready = (s.HeaderBuf[3] & 0x01) == 0;
    return RequestResult::Done;
}

RequestResult RequestVersion(LinkState& s, LinkHost& host, CalcVersion& out,
                             const RequestOptions& options) {
    AnswerWait wait(s, host, options.answerWait);
    const std::string what = "the version request";
    SendShortPacket(s, wait, CmdVer);
    if (!ReadHeader(s, wait)) {
        if (wait.GaveUp()) return RequestResult::Failed;
        return wait.TimedOut() ? RequestResult::NoAnswer : RequestResult::Stopped;
    }
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    SendClearance(s, wait);
    std::vector<std::uint8_t> data;
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what); // the acknowledge
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, what);
    const bool ok = ReadData(s, wait, data);
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, what);
    // The TI-83 Plus family answers with 11 bytes, the hardware in byte 5; the TI-89/92
    // family with 14, its hardware ID in byte 13.
    const std::uint8_t id = s.HeaderBuf[0];
    const auto family = ModelForCalcId(id);
    const bool plus = family && SpecOf(*family).family == Family::Ti83Plus;
    if (!ok || data.size() < (plus ? 11u : 14u)) {
        ShowError(wait, "The calculator's version answer arrived damaged or short.");
        return RequestResult::Failed;
    }
    out.machineId = id;
    out.osMajor = data[0];
    out.osMinor = data[1];
    out.bootMajor = data[2];
    out.bootMinor = data[3];
    // Battery: 0 good; 1 and 3 low; 2 is not known and shown as good.
    out.batteryLow = data[4] == 1 || data[4] == 3 || (!plus && data[4] != 0);
    out.hardwareRevision = plus ? 0 : data[5];
    out.hardwareId = plus ? data[5] : data[13];
    return RequestResult::Done;
}

std::string CalcVersion::Text() const {
    char buf[128];
    if (SpecOf(ModelForCalcId(machineId).value_or(Model::Ti89)).family == Family::Ti83Plus) {
        std::snprintf(buf, sizeof buf, "OS %d.%02d, boot code %d.%02d, batteries %s", osMajor,
                      osMinor, bootMajor, bootMinor, batteryLow ? "low" : "good");
        return buf;
    }
    std::snprintf(buf, sizeof buf, "OS %d.%02d, boot code %d.%02d, hardware %d, batteries %s",
                  osMajor, osMinor, bootMajor, bootMinor, hardwareRevision + 1,
                  batteryLow ? "low" : "good");
    return buf;
}

std::optional<Model> ModelFromVersion(const CalcVersion& v, bool* silverEdition) {
    if (silverEdition) *silverEdition = false;
    const auto first = ModelForCalcId(v.machineId);
    // Its public pages give OS 4.0 to 4.2 for the C SE alone; its hardware byte is not known.
    if (first && SpecOf(*first).family == Family::Ti83Plus && v.osMajor == 4)
        return Model::Ti84PlusCSE;
    for (const ModelSpec& m : AllModels()) {
        if (!m.linkPort || m.calcId != v.machineId) continue;
        if (m.family == Family::Ti83Plus) {
            if (m.versionHardware < 0) continue;
            if (v.hardwareId == m.versionHardware || v.hardwareId == m.versionHardware + 1) {
                if (silverEdition) *silverEdition = v.hardwareId == m.versionHardware + 1;
                return m.model;
            }
        } else if (m.versionHardware >= 0 && v.hardwareId == m.versionHardware) {
            return m.model;
        }
    }
    return std::nullopt;
}

std::string VersionModelText(const CalcVersion& v) {
    bool se = false;
    if (const auto model = ModelFromVersion(v, &se))
        return std::string(SpecOf(*model).title) + (se ? " Silver Edition" : "");
    const auto any = ModelForCalcId(v.machineId);
    if (any && SpecOf(*any).family == Family::Ti83Plus)
        return "unknown model of the TI-83 Plus family";
    return "unknown model of the TI-89/92 family";
}

} // namespace quenbix
