// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/receive.h"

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
#include "transfer/directory.h"
#include "transfer/file_output.h"
#include "transfer/receive_common.h"

namespace quenbix {
namespace {

// Chooses SaveName: the name formed from the variable, the overwrite question, or a prompt.
// Returns false when no name was chosen; why then tells an existing file that was kept, which
// nothing else has said (a cancelled or failed prompt speaks for itself).
bool ChooseSaveName(LinkState& s, LinkHost& host, const files::ReceivedName& formed,
                    std::string& why) {
    std::string name = s.SaveName;
    why.clear();
    if (!formed.named) {
        if (!AskSaveName(s, host, {"Save file as:", {{"", "*.*"}}, "*"}, name)) return false;
    } else if (s.PartCount == 1) {
        name = files::SafeReceivedFileName(formed, s.CalcType);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
            std::snprintf(s.TextBuf, sizeof s.TextBuf, "File '%s' exists.\nOverwrite?",
                          name.c_str());
            if (host.MessageBox("Error", s.TextBuf, MsgButtons::YesNo, MsgIcon::None) !=
                MsgAnswer::Yes) {
                why = "the file " + name + " exists and was kept";
                if (!AskSaveName(s, host, {"Choose a new file name:", {{"", "*.*"}}, "*"}, name))
                    return false;
            }
        }
    } else {
        name = files::SafeReceivedFileName(formed, s.CalcType);
        if (!AskSaveName(s, host,
                         {"Save backup as:", {{"Backups", "*.??B"}, {"All Files", "*.*"}}, "*.??B"},
                         name)) {
            return false;
        }
    }
    return CopyToSaveName(s, host, name);
}

// Builds the entry record of the variable whose header data stands in HeaderBuf. TI-89/92:
// the folder goes to FolderBuf, the 12-byte record (name, type) to TransferBuf.
// TI-8x: the header with its length word. False with a message when a name part does not fit.
bool BuildEntryRecord(LinkState& s, LinkHost& host, std::uint16_t headerLen,
                      const std::string& folderWhenNone, const std::string& askedName,
                      std::uint8_t attribute) {
    if (s.CalcFamily == Family::Ti89) {
        VarName vn;
        if (!SplitTi89Name(s, headerLen, vn)) {
            ReportBadName(s, host, DisplayName(s, headerLen));
            return false;
        }
        if (vn.full.find('\\') == std::string::npos && !folderWhenNone.empty() &&
            folderWhenNone.size() <= 8)
            vn.folder = folderWhenNone;
        // Saved under the name that came, it could replace another file than the one asked
        // for: refused.
        if (!askedName.empty() && vn.folder + "\\" + vn.name != askedName) {
            ReportNotAsked(host, askedName, vn.folder + "\\" + vn.name);
            return false;
        }
        std::memset(s.TransferBuf.data(), 0, 12);
        std::memset(s.FolderBuf, 0, sizeof s.FolderBuf);
        std::memcpy(s.FolderBuf, vn.folder.data(), vn.folder.size());
        std::memcpy(s.TransferBuf.data(), vn.name.data(), vn.name.size());
        s.TransferBuf[8] = vn.type;
        s.TransferBuf[9] = attribute;
        s.FileLen = 12;
        s.DataLen = 12;
    } else {
        // A file holding it could not be sent back: its entry would have no type code.
        if (headerLen < 3) {
            ReportShortHeader(s, host, headerLen);
            return false;
        }
        if (!askedName.empty()) {
            DirEntry came;
            const std::vector<std::uint8_t> header(s.HeaderBuf, s.HeaderBuf + headerLen);
            if (!DecodeTi8xEntry(s.CalcType, header, came) || came.name != askedName) {
                ReportNotAsked(host, askedName, came.name);
                return false;
            }
        }
        s.TransferBuf[0] = static_cast<std::uint8_t>(headerLen & 0xFF);
        s.TransferBuf[1] = static_cast<std::uint8_t>(headerLen >> 8);
        std::memcpy(s.TransferBuf.data() + 2, s.HeaderBuf, headerLen);
        s.DataLen = static_cast<std::uint16_t>(headerLen + 2);
        s.FileLen = s.DataLen;
    }
    return true;
}

} // namespace

int ReceiveVars(LinkState& s, LinkHost& host) {
    s.Transferring = 1;
    host.SetStatus("Receiving...");

    GetBlock(s, host, s.HeaderBuf, 4, false);
    if (!s.Transferring) return 0;
    return ReceiveVarsAfterHeader(s, host);
}

int ReceiveVarsAfterHeader(LinkState& s, LinkHost& host, const std::string& folderWhenNone,
                           const std::string& askedName, std::uint8_t attribute) {
    s.Checksum = 0;
    s.PartCount = 1;
    AdoptMachineId(s, s.HeaderBuf[0]);
    ShowCalcType(s, host);
    if (s.HeaderBuf[1] == CmdEot) {
        SendAck(s, host);
        return 0;
    }
    if (!s.Transferring) return 0;

    // The variable header.
    const std::uint16_t headerLen = PacketWord(s.HeaderBuf + 2);
    PacketCheck check;
    ReadPacketData(s, host, s.HeaderBuf, sizeof s.HeaderBuf, headerLen, false, check);
    SendAck(s, host);
    if (!s.Transferring) return 0;

    // A variable that cannot be saved is still taken off the link whole, so that the cable
    // stays in step and the calculator finishes its transmission: the user is told, and the
    // calculator's next variables are received as usual.
    bool keep = true;
    if (check.oversized) {
        ReportOversizedHeader(s, host, headerLen);
        keep = false;
    } else if (!BuildEntryRecord(s, host, headerLen, folderWhenNone, askedName, attribute)) {
        keep = false;
    }
    const std::string varName = DisplayName(s, headerLen);
    std::vector<std::uint8_t> entryRecord;
    if (keep) {
        entryRecord.assign(s.TransferBuf.data(),
                           s.TransferBuf.data() + static_cast<std::size_t>(s.FileLen));
        const files::ReceivedName formed =
            ModelHasCode(s) ? files::NameReceivedVariable(s.CalcModel, entryRecord)
                            : files::NameReceivedVariable(s.CalcType, entryRecord);
        if (formed.backup) s.PartCount = 3;
        std::string why;
        if (!ChooseSaveName(s, host, formed, why)) {
            if (!s.Transferring) return 0;
            if (!why.empty()) ReportNotSaved(s, host, varName, why);
            keep = false;
        }
    }
    PendingFile out;
    std::string error;
    if (keep && !out.Create(s.SaveName, error)) {
        ReportCreateFailed(host, s.SaveName, error);
        keep = false;
    }
    if (keep) {
        host.SetStatus("Receiving " + s.SaveName + "...");
    }

    SendClearance(s, host);
    GetBlock(s, host, s.HeaderBuf, 4, false); // acknowledge
    if (!s.Transferring || !ClearanceAcknowledged(s, host, s.HeaderBuf[1])) return 0;

    std::vector<std::vector<std::uint8_t>> parts;
    // The first part that arrived damaged (0 for the header, 1 for the first data part).
    int damagedPart = check.checksumOk ? -1 : 0;
    bool oversized = false;
    for (s.PartNo = 0; s.PartNo < s.PartCount; ++s.PartNo) {
        if (CheckAbort(s, host)) return 0;
        std::vector<std::uint8_t> part;
        PacketCheck dataCheck;
        ReadDataPacket(s, host, s.CalcFamily == Family::Ti89, part, dataCheck);
        if (s.Transferring && dataCheck.command != CmdData) {
            // Another packet where data was due: the calculator will not send the data, so
            // waiting for it would only end in a time-out that blames the cable.
            ReportOutOfTurn(host, dataCheck.command,
                            s.PartCount > 1 ? "part " + std::to_string(s.PartNo + 1) + " of " +
                                                  std::to_string(s.PartCount) + " of the backup"
                                            : "the data of '" + varName + "'");
            StopTransfer(s);
            return 0;
        }
        if (!dataCheck.checksumOk && damagedPart < 0) damagedPart = s.PartNo + 1;
        oversized |= dataCheck.oversized;
        parts.push_back(std::move(part));
        if (CheckAbort(s, host)) return 0;
        SendAck(s, host);
    }
    const bool damaged = damagedPart >= 0;

    const int goOn = (s.Transferring && s.PartCount == 1) ? 1 : 0;
    if (!keep) {
        if (s.MeterCtl) s.MeterCtl->SetProgress(0, 1);
        return goOn;
    }
    if (oversized) {
        ReportOversizedData(s, host, varName);
        return goOn;
    }
    if (damaged && s.PartCount > 1) {
        // A backup's header holds sizes where a name would be: the part is named instead.
        ReportDamagedBackupPart(host, damagedPart, s.PartCount);
        return goOn;
    }
    if (damaged) {
        ReportDamaged(s, host, varName);
        return goOn;
    }
    if (s.CalcFamily == Family::Ti89 && s.PartCount == 1 && !Ti89DataWellFormed(parts.front())) {
        ReportMalformedData(s, host, varName);
        return goOn;
    }
    std::vector<std::uint8_t> bytes;
    if (s.CalcFamily == Family::Ti89) {
        files::Ti89Record rec;
        std::memcpy(rec.bytes, entryRecord.data(), 12);
        const auto folder =
            std::span(reinterpret_cast<const std::uint8_t*>(s.FolderBuf), strnlen(s.FolderBuf, 8));
        bytes = ModelHasCode(s)
                    ? files::WriteTi89VarFile(s.CalcModel, s.Ti89Save92 != 0, folder, rec, parts)
                    : files::WriteTi89VarFile(s.CalcType, SavesAsTi92Plus(s), folder, rec, parts);
    } else {
        files::Ti8xEntryData entry;
        entry.header.assign(entryRecord.begin() + 2, entryRecord.end());
        entry.blocks = std::move(parts);
        bytes = files::WriteTi8xFile(s.CalcType, std::span(&entry, 1));
    }
    // What the reader would refuse or misread is not saved: every file written can be sent.
    const std::string problem = files::ReadBackProblem(bytes, 1, s.SaveName);
    if (!problem.empty()) {
        ReportUnfit(host, varName, problem);
        return goOn;
    }
    // A stop asked for while the last bytes came in: nothing is written.
    if (CheckAbort(s, host)) return 0;
    if (!out.Commit(bytes, error)) {
        host.MessageBox("Error", "Cannot write to file " + s.SaveName + ": " + error,
                        MsgButtons::Ok, MsgIcon::Error);
        return goOn;
    }
    if (s.MeterCtl) s.MeterCtl->SetProgress(0, 1);
    host.FileSaved(s.SaveName);
    return goOn;
}

void HandleReceive(LinkState& s, LinkHost& host) {
    if (RefusedOverUsb(s, host)) return;
    while (ReceiveVars(s, host) == 1) {
    }
    host.SetStatus("Ready.");
}

} // namespace quenbix
