// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/receive_group.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/naming.h"
#include "files/read_back.h"
#include "files/writers.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "link/packets.h"
#include "link/wire.h"
#include "transfer/file_output.h"
#include "transfer/receive_common.h"

namespace quenbix {
namespace {

// The largest data section a TI-8x group file can count (its length field has 16 bits).
constexpr std::size_t kTi8xGroupDataMax = 0xFFFF;

struct GroupProblems {
    std::vector<std::string> damaged; // checksum errors
    std::vector<std::string> leftOut; // too large, or a name that does not fit
};

// Built as strings, not in TextBuf: every name left out is named, however many there are.
void ReportProblems(LinkHost& host, const GroupProblems& p) {
    auto join = [](const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names)
            out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    if (!p.damaged.empty()) {
        host.MessageBox("Error",
                        "Arrived damaged (checksum error), left out of the group file: " +
                            join(p.damaged) + ". Check the cable and send them again.",
                        MsgButtons::Ok, MsgIcon::Error);
    }
    if (!p.leftOut.empty()) {
        host.MessageBox("Error",
                        "Left out of the group file (too large for it, a name that does not fit, "
                        "or a wrong data size): " +
                            join(p.leftOut) + ".",
                        MsgButtons::Ok, MsgIcon::Error);
    }
}

// Reads the rest of a variable header whose first two bytes were read: length, data, checksum.
// Returns the header length; check tells whether it arrived whole.
std::uint16_t ReadHeaderRest(LinkState& s, LinkHost& host, PacketCheck& check) {
    GetBlock(s, host, s.ReplyBuf, 2, false);
    const auto len = PacketWord(s.ReplyBuf);
    ReadPacketData(s, host, s.HeaderBuf, sizeof s.HeaderBuf, len, false, check);
    SendAck(s, host);
    return len;
}

bool CommitGroup(LinkState& s, LinkHost& host, PendingFile& out,
                 const std::vector<std::uint8_t>& bytes, std::size_t variables) {
    std::string error = files::ReadBackProblem(bytes, variables, s.SaveName);
    if (!error.empty()) {
        host.MessageBox("Error", "The group file was not saved: " + error + ".", MsgButtons::Ok,
                        MsgIcon::Error);
        return false;
    }
    // A stop asked for while the last bytes came in: nothing is written.
    if (CheckAbort(s, host)) return false;
    if (!out.Commit(bytes, error)) {
        host.MessageBox("Error", "Cannot write to file " + s.SaveName + ": " + error,
                        MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    host.FileSaved(s.SaveName);
    return true;
}

// A backup comes in three parts and ends the transmission: nothing follows its last part.
constexpr std::size_t kBackupParts = 3;

// Reads the data packets of the variable in hand: the first, and more while the calculator
// sends further data packets for the same header (the parts of a backup), each acknowledged.
// Leaves the next packet's machine ID and command in HeaderBuf, except after the last part
// of a backup (backup set and kBackupParts read): then it returns true, nothing more is read.
bool ReadParts(LinkState& s, LinkHost& host, bool ti89, bool backup,
               std::vector<std::vector<std::uint8_t>>& parts, PacketCheck& all) {
    GetBlock(s, host, s.HeaderBuf, 4, false);
    for (;;) {
        std::vector<std::uint8_t> part;
        PacketCheck check;
        ReadDataPacketBody(s, host, ti89, part, check);
        SendAck(s, host);
        all.oversized |= check.oversized;
        all.checksumOk &= check.checksumOk;
        parts.push_back(std::move(part));
        if (backup && parts.size() == kBackupParts) return true;
        GetBlock(s, host, s.HeaderBuf, 2, false);
        if (!s.Transferring || s.HeaderBuf[1] != CmdData) return false;
        GetBlock(s, host, s.HeaderBuf + 2, 2, false);
    }
}

// After the data: true when the packet whose ID and command stand in HeaderBuf ends the
// transmission (it is acknowledged); otherwise reads that variable header.
bool EndOrNextHeader(LinkState& s, LinkHost& host, std::uint16_t& headerLen, PacketCheck& check) {
    if (s.HeaderBuf[1] == CmdEot) {
        GetBlock(s, host, s.ReplyBuf, 2, false);
        SendAck(s, host);
        return true;
    }
    check = PacketCheck{};
    headerLen = ReadHeaderRest(s, host, check);
    return false;
}

void ReceiveTi8xGroup(LinkState& s, LinkHost& host, PendingFile& out, std::uint16_t headerLen,
                      PacketCheck headerCheck) {
    std::vector<files::Ti8xEntryData> entries;
    GroupProblems problems;
    std::size_t section = 0;
    for (;;) {
        files::Ti8xEntryData entry;
        entry.header.assign(s.HeaderBuf,
                            s.HeaderBuf + std::min<std::size_t>(headerLen, sizeof s.HeaderBuf));
        const std::string name = DisplayName(s, headerLen);
        const bool backup = !headerCheck.oversized && entry.header.size() >= 3 &&
                            files::IsReceivedBackup(s.CalcType, entry.header[2]);

        SendClearance(s, host);
        GetBlock(s, host, s.HeaderBuf, 4, false); // acknowledge
        if (!s.Transferring || !ClearanceAcknowledged(s, host, s.HeaderBuf[1])) return;
        PacketCheck data;
        const bool ended = ReadParts(s, host, false, backup, entry.blocks, data);
        if (!s.Transferring) return;

        std::size_t entryBytes = 2 + entry.header.size();
        for (const auto& b : entry.blocks)
            entryBytes += 2 + b.size();
        if (!headerCheck.checksumOk || !data.checksumOk) {
            problems.damaged.push_back(name);
        } else if (headerCheck.oversized || entry.header.size() < 3 || data.oversized ||
                   section + entryBytes > kTi8xGroupDataMax ||
                   entry.blocks.size() != (backup ? kBackupParts : 1) ||
                   !files::ReadBackProblem(files::WriteTi8xFile(s.CalcType, std::span(&entry, 1)),
                                           1, s.SaveName)
                        .empty()) {
            // Too large for the file, without the type code a reader needs, or in more or
            // fewer data packets than the reader takes for its type.
            problems.leftOut.push_back(name);
        } else {
            // A backup is kept in the group as its entry with its three parts, as a backup
            // file holds it.
            section += entryBytes;
            entries.push_back(std::move(entry));
        }
        if (ended) break;
        const bool end = EndOrNextHeader(s, host, headerLen, headerCheck);
        if (!s.Transferring) return;
        if (end) break;
    }
    ReportProblems(host, problems);
    if (!entries.empty()) {
        CommitGroup(s, host, out, files::WriteTi8xFile(s.CalcType, entries), entries.size());
    }
}

// A TI-89/92 backup has no place in a group file (its data block holds three parts, its
// checksum only the last one's): it is saved as a backup file of its own beside the group,
// under its backup name. False when it was not saved; the message then is given.
bool SaveBackupBeside(LinkState& s, LinkHost& host, const VarName& vn,
                      const std::vector<std::vector<std::uint8_t>>& parts) {
    files::Ti89Record rec;
    std::memcpy(rec.bytes, vn.name.data(), std::min<std::size_t>(vn.name.size(), 8));
    rec.bytes[8] = vn.type;
    const auto record = std::span<const std::uint8_t>(rec.bytes, sizeof rec.bytes);
    const files::ReceivedName formed = ModelHasCode(s)
                                           ? files::NameReceivedVariable(s.CalcModel, record)
                                           : files::NameReceivedVariable(s.CalcType, record);
    const std::string dir = s.SaveName;
    const auto slash = dir.rfind('/');
    const std::string path =
        (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) +
        files::SafeReceivedFileName(formed, s.CalcType);
    const auto folder =
        std::span(reinterpret_cast<const std::uint8_t*>(vn.folder.data()), vn.folder.size());
    const std::vector<std::uint8_t> bytes =
        ModelHasCode(s)
            ? files::WriteTi89VarFile(s.CalcModel, s.Ti89Save92 != 0, folder, rec, parts)
            : files::WriteTi89VarFile(s.CalcType, SavesAsTi92Plus(s), folder, rec, parts);
    const std::string problem = files::ReadBackProblem(bytes, 1, path);
    if (!problem.empty()) {
        ReportUnfit(host, vn.full, problem);
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        if (host.MessageBox("Error", "File '" + path + "' exists.\nOverwrite?", MsgButtons::YesNo,
                            MsgIcon::None) != MsgAnswer::Yes) {
            ReportNotSaved(s, host, "backup", "the file " + path + " exists and was kept");
            return false;
        }
    }
    PendingFile file;
    std::string error;
    if (!file.Create(path, error) || !file.Commit(bytes, error)) {
        host.MessageBox("Error", "Cannot write to file " + path + ": " + error, MsgButtons::Ok,
                        MsgIcon::Error);
        return false;
    }
    host.FileSaved(path);
    return true;
}

void ReceiveTi89Group(LinkState& s, LinkHost& host, PendingFile& out, std::uint16_t headerLen,
                      PacketCheck headerCheck) {
    std::vector<files::Ti89GroupVar> vars;
    GroupProblems problems;
    for (;;) {
        VarName vn;
        const bool nameOk = !headerCheck.oversized && SplitTi89Name(s, headerLen, vn);
        const bool backup = nameOk && files::IsReceivedBackup(s.CalcType, vn.type);
        const std::string shown = DisplayName(s, headerLen);
        host.SetStatus("Receiving " + AfterLastSlash(s.SaveName) + ": " + shown + "...");

        SendClearance(s, host);
        GetBlock(s, host, s.ReplyBuf, 4, false); // acknowledge
        if (!s.Transferring || !ClearanceAcknowledged(s, host, s.ReplyBuf[1])) return;
        // The whole packet data is kept, its first four bytes included.
        std::vector<std::vector<std::uint8_t>> parts;
        PacketCheck data;
        const bool ended = ReadParts(s, host, false, backup, parts, data);
        if (!s.Transferring) return;

        if (!headerCheck.checksumOk || !data.checksumOk) {
            problems.damaged.push_back(shown);
        } else if (backup && ended && !data.oversized) {
            SaveBackupBeside(s, host, vn, parts);
        } else if (!nameOk || data.oversized || parts.size() != 1 ||
                   !Ti89DataWellFormed(parts.front())) {
            // Several parts that are no complete backup, or a data block whose size field
            // does not match it.
            problems.leftOut.push_back(shown);
        } else {
            files::Ti89GroupVar var;
            var.folder.assign(vn.folder.begin(), vn.folder.end());
            var.name.assign(vn.name.begin(), vn.name.end());
            var.type = vn.type;
            var.packetData = std::move(parts.front());
            vars.push_back(std::move(var));
        }
        if (ended) break;
        const bool end = EndOrNextHeader(s, host, headerLen, headerCheck);
        if (!s.Transferring) return;
        if (end) break;
    }
    ReportProblems(host, problems);
    if (!vars.empty()) {
        CommitGroup(s, host, out,
                    ModelHasCode(s)
                        ? files::WriteTi89GroupFile(s.CalcModel, s.Ti89Save92 != 0, vars)
                        : files::WriteTi89GroupFile(s.CalcType, SavesAsTi92Plus(s), vars),
                    vars.size());
    }
}

} // namespace

void ReceiveGroup(LinkState& s, LinkHost& host) {
    s.Transferring = 1;
    host.SetStatus("Receiving...");
    s.Checksum = 0;
    s.SaveName.clear();
    std::string name;
    if (!AskSaveName(s, host,
                     {"Save group file as:", {{"Groups", "*.??G"}, {"All Files", "*.*"}}, ""},
                     name) ||
        !CopyToSaveName(s, host, name)) {
        return;
    }
    host.SetStatus("Receiving " + s.SaveName + "...");

    GetBlock(s, host, s.HeaderBuf, 2, false);
    if (!s.Transferring) return;
    AdoptMachineId(s, s.HeaderBuf[0]);
    ShowCalcType(s, host);
    if (s.HeaderBuf[1] == CmdEot) {
        // A transmission with nothing in it: its end carries no data and no checksum, so it is
        // not read as a variable header (which would wait for ever for a checksum).
        GetBlock(s, host, s.ReplyBuf, 2, false);
        SendAck(s, host);
        return;
    }
    PacketCheck check;
    const std::uint16_t headerLen = ReadHeaderRest(s, host, check);
    if (!s.Transferring) return;

    // The prompt asked about the name as typed; with the extension appended it may name a file
    // that is already there, which is not replaced without asking.
    std::string named = ModelHasCode(s) ? files::ApplyGroupExtension(s.SaveName, s.CalcModel)
                                        : files::ApplyGroupExtension(s.SaveName, s.CalcType);
    std::error_code ec;
    if (named != s.SaveName && std::filesystem::exists(named, ec)) {
        std::snprintf(s.TextBuf, sizeof s.TextBuf, "File '%s' exists.\nOverwrite?", named.c_str());
        if (host.MessageBox("Error", s.TextBuf, MsgButtons::YesNo, MsgIcon::None) !=
                MsgAnswer::Yes &&
            !AskSaveName(s, host, {"Choose a new file name:", {{"", "*.*"}}, "*"}, named)) {
            return;
        }
    }
    if (!CopyToSaveName(s, host, named)) return;
    PendingFile out;
    std::string error;
    if (!out.Create(s.SaveName, error)) {
        ReportCreateFailed(host, s.SaveName, error);
        return;
    }
    std::snprintf(s.TextBuf, sizeof s.TextBuf, "Receiving %s...",
                  AfterLastSlash(s.SaveName).c_str());
    host.SetStatus(s.TextBuf);

    if (s.CalcFamily != Family::Ti89) {
        ReceiveTi8xGroup(s, host, out, headerLen, check);
    } else {
        ReceiveTi89Group(s, host, out, headerLen, check);
    }
    if (s.MeterCtl) s.MeterCtl->SetProgress(0, 1);
}

void HandleReceiveGroup(LinkState& s, LinkHost& host) {
    if (RefusedOverUsb(s, host)) return;
    ReceiveGroup(s, host);
    host.SetStatus("Ready.");
}

} // namespace quenbix
