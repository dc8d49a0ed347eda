// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/usb_transfers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dusb/session.h"
#include "files/calc_file.h"
#include "files/naming.h"
#include "files/ti83f_file.h"
#include "files/ti83f_names.h"
#include "files/writers.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/models.h"
#include "transfer/file_output.h"
#include "transfer/receive_common.h"

namespace quenbix {

using request_detail::ShowError;

RequestResult UsbRequestEnded(LinkHost& host, const dusb::Session& session) {
    switch (session.outcome()) {
    case dusb::Outcome::Done:
        return RequestResult::Done;
    case dusb::Outcome::Stopped:
        return RequestResult::Stopped;
    case dusb::Outcome::NoAnswer:
        ShowError(host, session.message());
        return RequestResult::NoAnswer;
    case dusb::Outcome::CalcError:
        ShowError(host, session.message());
        return session.calcError() == 0x0004 || session.calcError() == 0x000E
                   ? RequestResult::NotFound
                   : RequestResult::Refused;
    default:
        ShowError(host, session.message());
        return RequestResult::Failed;
    }
}

namespace {

dusb::Session MakeSession(LinkState& s, LinkHost& host, const UsbTarget& target) {
    return dusb::Session(*target.pipe, s, host, target.answerWait);
}

// The name to save under: the formed name, or after the overwrite question a new one.
bool ChooseName(LinkState& s, LinkHost& host, const files::ReceivedName& formed,
                std::string& name) {
    name = files::SafeReceivedFileName(formed, s.CalcType);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) return true;
    if (host.MessageBox("Error", "File '" + name + "' exists.\nOverwrite?", MsgButtons::YesNo,
                        MsgIcon::None) == MsgAnswer::Yes)
        return true;
    return AskSaveName(s, host, {"Choose a new file name:", {{"", "*.*"}}, "*"}, name);
}

} // namespace

bool BuildUsbVariableFile(const dusb::UsbModelSpec& spec, const UsbVariableData& v,
                          std::vector<std::uint8_t>& bytes, files::ReceivedName& formed,
                          std::string& error) {
    const dusb::VarName& n = v.entry.name;
    const std::string shown = n.folder.empty() ? n.name : n.folder + "/" + n.name;
    if (n.name.empty() || n.name.size() > 8 || n.folder.size() > 8) {
        error = "The variable '" + shown +
                "' has a name no calculator file can hold; it was not "
                "saved.";
        return false;
    }
    if (spec.folders) {
        // The link port's packet data: four leading bytes, then the contents.
        std::vector<std::uint8_t> packet(4 + v.data.size(), 0);
        std::copy(v.data.begin(), v.data.end(), packet.begin() + 4);
        if (!Ti89DataWellFormed(packet)) {
            error = "The variable '" + shown +
                    "' arrived with a data size that does not match "
                    "its data. It was not saved.";
            return false;
        }
        files::Ti89Record record;
        std::memcpy(record.bytes, n.name.data(), n.name.size());
        record.bytes[8] = v.entry.type;
        record.bytes[9] = v.archived ? 3 : 0; // the entry's attribute: archived
        const std::string folder = n.folder.empty() ? "main" : n.folder;
        bytes = files::WriteTi89VarFile(
            kTi89, false, {reinterpret_cast<const std::uint8_t*>(folder.data()), folder.size()},
            record, {&packet, 1});
        formed =
            files::NameReceivedVariable(ModelOf(spec.model), {record.bytes, sizeof record.bytes});
        return true;
    }
    if (v.data.size() > 0xFFFF) {
        error = "The variable '" + shown +
                "' is larger than a calculator file holds; it was not "
                "saved.";
        return false;
    }
    std::uint8_t name[8] = {};
    std::memcpy(name, n.name.data(), n.name.size());
    files::Ti8xEntryData entry;
    entry.header =
        files::Ti83fVarHeader(static_cast<std::uint16_t>(v.data.size()), v.entry.type, name,
                              v.entry.version, v.archived ? files::kTi83fFlagArchived : 0);
    entry.blocks = {v.data};
    auto file = files::BuildTi83fFile({&entry, 1});
    if (!file.ok()) {
        error = "The variable '" + shown + "' cannot be saved: " + file.error;
        return false;
    }
    bytes = std::move(*file.value);
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(entry.header.size()), 0};
    record.insert(record.end(), entry.header.begin(), entry.header.end());
    formed = files::NameReceivedTi83f(record, spec.colour);
    return true;
}

bool ReadUsbVariables(const dusb::UsbModelSpec& spec, const std::string& path,
                      std::vector<UsbVariableData>& out, std::string& error) {
    auto whole = files::ReadWholeFile(path);
    if (!whole.ok()) {
        error = whole.error;
        return false;
    }
    const std::vector<std::uint8_t>& bytes = *whole.value;
    const std::string name = std::filesystem::path(path).filename().string();
    switch (files::FamilyOfFile(bytes)) {
    case files::FileFamily::Ti83Plus: {
        if (spec.folders) break;
        auto file = files::ReadTi83fFile(bytes, name);
        if (!file.ok()) {
            error = file.error;
            return false;
        }
        for (const files::Ti83fEntry& e : file.value->entries) {
            if (e.backup || e.blocks.size() != 1) {
                error = name + " is a backup: a backup cannot be sent over USB.";
                return false;
            }
            UsbVariableData o;
            o.entry.name.name.assign(reinterpret_cast<const char*>(e.name),
                                     strnlen(reinterpret_cast<const char*>(e.name), 8));
            o.entry.type = e.type;
            o.entry.version = e.version;
            o.archived = e.archived();
            o.data.assign(bytes.begin() + static_cast<long>(e.blocks[0].offset),
                          bytes.begin() +
                              static_cast<long>(e.blocks[0].offset + e.blocks[0].length));
            out.push_back(std::move(o));
        }
        return true;
    }
    case files::FileFamily::Ti89: {
        if (!spec.folders) break;
        auto walk = files::WalkTi89File(bytes, name);
        if (!walk.ok()) {
            error = walk.error;
            return false;
        }
        std::string folder(reinterpret_cast<const char*>(walk.value->defaultFolder),
                           strnlen(reinterpret_cast<const char*>(walk.value->defaultFolder), 8));
        for (const files::Ti89Entry& e : walk.value->entries) {
            const std::string entryName(reinterpret_cast<const char*>(e.name), e.nameLength);
            if (e.folder) {
                folder = entryName;
                continue;
            }
            if (e.type == 0x1D) {
                error = name + " is a backup: a backup cannot be sent over USB.";
                return false;
            }
            UsbVariableData o;
            o.entry.name = {folder.empty() ? "main" : folder, entryName};
            o.entry.type = e.type;
            o.archived = e.attribute == 3;
            o.data = {static_cast<std::uint8_t>(e.size >> 8), static_cast<std::uint8_t>(e.size)};
            o.data.insert(o.data.end(), bytes.begin() + static_cast<long>(e.data.offset),
                          bytes.begin() + static_cast<long>(e.data.offset + e.data.length));
            out.push_back(std::move(o));
        }
        return true;
    }
    case files::FileFamily::Flash:
        error = name + " is a Flash file (an application or an OS). Quenbix does not send Flash "
                       "files over the calculator's own USB port: how their contents travel is "
                       "not documented.";
        return false;
    default:
        error = name + " is not a calculator file Quenbix can send.";
        return false;
    }
    error = name + " is a file of another family: it cannot go to a " + spec.title + ".";
    return false;
}

Model ModelOf(dusb::UsbModel model) {
    return dusb::TableModel(model);
}

std::optional<dusb::UsbModel> UsbModelOf(Model model) {
    return dusb::UsbModelOfTable(model);
}

UsbTarget UsbTargetOf(const LinkState& s, std::chrono::milliseconds answerWait) {
    UsbTarget t;
    t.pipe = s.Usb;
    t.answerWait = answerWait;
    if (const auto m = UsbModelOf(s.CalcModel)) t.spec = &dusb::UsbSpecOf(*m);
    return t;
}

std::string UsbModelUnknownText() {
    return "Quenbix does not know which calculator is on the USB cable: name it with --model "
           "(" +
           dusb::UsbModelNames() + ").";
}

RequestResult UsbIdentify(LinkState& s, LinkHost& host, UsbTarget& target, dusb::UsbCalcInfo& out) {
    dusb::Session session = MakeSession(s, host, target);
    if (!dusb::Probe(session, out)) return UsbRequestEnded(host, session);
    if (out.model) target.spec = &dusb::UsbSpecOf(*out.model);
    return RequestResult::Done;
}

RequestResult UsbList(LinkState& s, LinkHost& host, const UsbTarget& target, Directory& out) {
    out = {};
    dusb::Session session = MakeSession(s, host, target);
    std::vector<dusb::UsbEntry> entries;
    if (!dusb::List(session, *target.spec, entries)) return UsbRequestEnded(host, session);
    for (const dusb::UsbEntry& u : entries) {
        DirEntry e;
        e.folder = u.name.folder;
        e.name = u.name.name;
        e.type = u.type;
        e.size = u.size;
        e.attribute = u.archived ? 3 : 0;
        // The calculator's own facts, for the fetch: its version byte.
        e.header = {u.version};
        out.entries.push_back(std::move(e));
    }
    // The free RAM is a parameter of its own over USB: asked after the listing, so that a
    // listing says it as the TI-83 and TI-86 listings do. A calculator that does not tell it
    // still has its listing.
    dusb::UsbCalcInfo info;
    dusb::Session probe = MakeSession(s, host, target);
    if (dusb::Probe(probe, info) && info.freeRam && *info.freeRam <= 0xFFFFFFFFu) {
        out.hasFreeMemory = true;
        out.freeMemory = static_cast<std::uint32_t>(*info.freeRam);
    }
    return RequestResult::Done;
}

RequestResult UsbFetchToFile(LinkState& s, LinkHost& host, const UsbTarget& target,
                             const DirEntry& entry) {
    dusb::Session session = MakeSession(s, host, target);
    dusb::UsbEntry u;
    u.name = {entry.folder, entry.name};
    u.type = entry.type;
    std::vector<std::uint8_t> data;
    if (!dusb::GetVariable(session, *target.spec, u, data)) return UsbRequestEnded(host, session);
    std::vector<std::uint8_t> bytes;
    files::ReceivedName formed;
    std::string why;
    if (!BuildUsbVariableFile(*target.spec, {u, u.archived, std::move(data)}, bytes, formed, why)) {
        ShowError(host, why);
        return RequestResult::Failed;
    }
    std::string name;
    if (!ChooseName(s, host, formed, name)) return RequestResult::Failed;
    PendingFile file;
    std::string error;
    if (!file.Create(name, error) || !file.Commit(bytes, error)) {
        ReportCreateFailed(host, name, error);
        return RequestResult::Failed;
    }
    host.FileSaved(name);
    return RequestResult::Done;
}

RequestResult UsbSendFile(LinkState& s, LinkHost& host, const UsbTarget& target,
                          const std::string& path, bool archive) {
    std::vector<UsbVariableData> vars;
    std::string error;
    if (!ReadUsbVariables(*target.spec, path, vars, error)) {
        ShowError(host, error);
        return RequestResult::Failed;
    }
    for (const UsbVariableData& o : vars) {
        dusb::Session session = MakeSession(s, host, target);
        if (!dusb::SendVariable(session, *target.spec, o.entry, o.data, archive || o.archived))
            return UsbRequestEnded(host, session);
    }
    return RequestResult::Done;
}

RequestResult UsbDelete(LinkState& s, LinkHost& host, const UsbTarget& target,
                        const DirEntry& entry) {
    dusb::Session session = MakeSession(s, host, target);
    dusb::UsbEntry u;
    u.name = {entry.folder, entry.name};
    u.type = entry.type;
    if (!dusb::DeleteVariable(session, *target.spec, u)) return UsbRequestEnded(host, session);
    return RequestResult::Done;
}

RequestResult UsbScreenShot(LinkState& s, LinkHost& host, const UsbTarget& target,
                            dusb::UsbScreen& out) {
    dusb::Session session = MakeSession(s, host, target);
    if (!dusb::GetScreen(session, *target.spec, out)) return UsbRequestEnded(host, session);
    return RequestResult::Done;
}

namespace {

// The target of the link state, or none with the message when its model is not known.
bool TargetOf(LinkState& s, LinkHost& host, const RequestOptions& options, UsbTarget& out) {
    out = UsbTargetOf(s, options.answerWait);
    if (out.spec && out.pipe) return true;
    ShowError(host, UsbModelUnknownText());
    return false;
}

} // namespace

RequestResult UsbListDirectory(LinkState& s, LinkHost& host, Directory& out,
                               const RequestOptions& options) {
    UsbTarget t;
    return TargetOf(s, host, options, t) ? UsbList(s, host, t, out) : RequestResult::Unsupported;
}

RequestResult UsbRequestVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                                 const RequestOptions& options) {
    UsbTarget t;
    return TargetOf(s, host, options, t) ? UsbFetchToFile(s, host, t, entry)
                                         : RequestResult::Unsupported;
}

RequestResult UsbSendSilent(LinkState& s, LinkHost& host, const std::string& path,
                            const RequestOptions& options) {
    UsbTarget t;
    return TargetOf(s, host, options, t) ? UsbSendFile(s, host, t, path, s.SendToArchive != 0)
                                         : RequestResult::Unsupported;
}

RequestResult UsbDeleteVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                                const RequestOptions& options) {
    UsbTarget t;
    return TargetOf(s, host, options, t) ? UsbDelete(s, host, t, entry)
                                         : RequestResult::Unsupported;
}

} // namespace quenbix
