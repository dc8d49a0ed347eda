// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/silent_link.h"

#include <algorithm>
#include <string>

#include "link/packets.h"

namespace quenbix::vcalc {
namespace {

constexpr std::uint8_t kTypeDir8x = 0x19; // TI-83 listing request
constexpr std::uint8_t kTypeDir86 = 0x15; // TI-86 listing request
constexpr std::uint8_t kTypeDir89 = 0x1A; // TI-89/92 Plus listing request
constexpr std::uint8_t kTypeDir92 = 0x19; // TI-92 one-pass listing request
constexpr std::uint8_t kFilterFolders = 0x1F;
constexpr std::uint8_t kFilterFolder = 0x1B;
constexpr std::uint8_t kTypeFolder = 0x1F;
constexpr std::uint8_t kTypeBackup83 = 0x13;
constexpr std::uint8_t kTypeIdList83 = 0x26; // the TI-83 Plus family's ID list
constexpr std::uint8_t kTypeIdList89 = 0x22; // the TI-89 Titanium's and Voyage 200's
constexpr std::uint8_t kRefuseExit = 1;
constexpr std::uint8_t kRefuseMemory = 3;

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t DefaultCapacity(Model m) {
    switch (m) {
    case Model::Ti83:
        return 27'000;
    case Model::Ti86:
        return 96'000;
    case Model::Ti92:
        return 70'000;
    case Model::Ti89:
    case Model::Ti92Plus:
        return 188'000;
    case Model::Ti82:
    case Model::Ti85:
        return 28'000;
    default:
        return SpecOf(m).memory.ram;
    }
}

bool InTi83PlusFamily(Model m) {
    return SpecOf(m).family == Family::Ti83Plus;
}

// A Flash application's block size when the calculator sends it.
constexpr std::size_t kAppBlock83 = 1024;
constexpr std::size_t kAppBlock89 = 4096;

// A listing entry of the TI-89/92 family: name (8, zero padded), type, attribute, size.
void PutEntry(std::vector<std::uint8_t>& out, const std::string& name, std::uint8_t type,
              std::uint8_t attribute, std::uint32_t size) {
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    out.push_back(type);
    out.push_back(attribute);
    PutLe(out, size, 4);
}

std::vector<std::string> Folders(const std::vector<Variable>& memory) {
    std::vector<std::string> folders = {"main"};
    for (const Variable& v : memory) {
        if (v.type == kTypeFlashApp) continue; // applications are in no folder
        if (!v.backup && std::find(folders.begin(), folders.end(), v.folder) == folders.end())
            folders.push_back(v.folder);
    }
    return folders;
}

std::uint32_t CountIn(const std::vector<Variable>& memory, const std::string& folder) {
    return static_cast<std::uint32_t>(
        std::count_if(memory.begin(), memory.end(), [&](const Variable& v) {
            return !v.backup && v.type != kTypeFlashApp && v.folder == folder;
        }));
}

// The listing's information packet: "main", the folder the calculator is in.
std::vector<std::uint8_t> InfoPacket(std::uint8_t type, std::uint32_t size, bool trailer) {
    std::vector<std::uint8_t> info;
    PutLe(info, size, 4);
    info.push_back(type);
    info.push_back(4);
    for (char c : std::string("main"))
        info.push_back(static_cast<std::uint8_t>(c));
    if (trailer) info.push_back(0x03);
    return info;
}

} // namespace

bool HasSilentLink(Model model) {
    return SpecOf(model).answersRequests;
}

std::uint32_t ListedSize(Model model, const Variable& v) {
    if (v.type == kTypeFlashApp) {
        std::uint32_t n = 0;
        for (const auto& part : v.parts)
            n += static_cast<std::uint32_t>(part.size());
        return n;
    }
    if (IsTi89Family(model)) {
        std::uint32_t n = 0;
        for (const auto& part : v.parts)
            n += static_cast<std::uint32_t>(part.size() >= 4 ? part.size() - 4 : 0);
        return n;
    }
    if (v.header.size() >= 2 && !v.backup)
        return static_cast<std::uint32_t>(v.header[0] | (v.header[1] << 8));
    std::uint32_t n = 0;
    for (const auto& part : v.parts)
        n += static_cast<std::uint32_t>(part.size());
    return n;
}

std::uint32_t FreeMemory(Model model, const std::vector<Variable>& memory, std::uint32_t capacity) {
    std::uint64_t used = 0;
    for (const Variable& v : memory) {
        // Applications and archived variables live in the archive, not in RAM.
        if (v.type == kTypeFlashApp || v.attribute == 3) continue;
        used += ListedSize(model, v);
    }
    return used >= capacity ? 0 : static_cast<std::uint32_t>(capacity - used);
}

bool FitsInRam(Model model, const std::vector<Variable>& memory, std::uint32_t capacity,
               const Variable& incoming, std::uint32_t size) {
    std::uint32_t freed = 0;
    for (const Variable& v : memory) {
        if (v.backup || v.name != incoming.name || v.folder != incoming.folder) continue;
        if (v.type == kTypeFlashApp || v.attribute == 3) continue; // not in RAM
        freed = ListedSize(model, v);
    }
    return static_cast<std::uint64_t>(size) <=
           static_cast<std::uint64_t>(FreeMemory(model, memory, capacity)) + freed;
}

SilentLink::SilentLink(Model model)
    : model_(model), capacity_(DefaultCapacity(model)), id_(DefaultCalculatorId(model, 0)) {}

void SilentLink::Run(SilentPeer& peer) {
    for (;;) {
        if (script_.empty() && !loop_.empty()) script_.assign(loop_.begin(), loop_.end());
        if (script_.empty() || script_.front().await) return;
        const Step& step = script_.front();
        peer.Send(step.cmd, step.withData ? &step.data : nullptr);
        script_.pop_front();
    }
}

void SilentLink::LoopFrom(std::size_t first) {
    loop_.assign(script_.begin() + static_cast<long>(first), script_.end());
}

bool SilentLink::Handle(const std::vector<std::uint8_t>& p, SilentPeer& peer) {
    if (!HasSilentLink(model_)) return false;
    const std::uint8_t cmd = p[1];
    if (Busy()) {
        if (script_.front().await && script_.front().cmd == cmd) {
            script_.pop_front();
            Run(peer);
            return true;
        }
        // The PC has turned to something else.
        script_.clear();
        loop_.clear();
    }
    const bool withData = cmd == CmdReq || cmd == CmdRts || cmd == CmdDel;
    std::vector<std::uint8_t> data;
    if (withData) {
        data.assign(p.begin() + 4, p.end() - 2);
        const std::uint16_t sent = PacketWord(p.data() + p.size() - 2);
        if (sent != ChecksumOf(data.data(), data.size())) {
            peer.Send(CmdErr, nullptr);
            return true;
        }
    }
    switch (cmd) {
    case CmdReq:
        answered_.push_back(cmd);
        Request(data, peer);
        return true;
    case CmdRts:
        answered_.push_back(cmd);
        return RequestToSend(data, peer);
    case CmdDel:
        if (!InTi83PlusFamily(model_)) return false;
        answered_.push_back(cmd);
        Delete(data, peer);
        return true;
    case CmdRdy:
        if (!IsTi89Family(model_) && !InTi83PlusFamily(model_)) return false;
        answered_.push_back(cmd);
        peer.Send(CmdAck, nullptr); // its length field is the status: bit 8 clear, ready
        return true;
    case CmdVer: {
        // The TI-83 Plus family and the newer operating systems of the TI-89 family tell
        // their version; the TI-92 does not.
        const ModelSpec& spec = SpecOf(model_);
        if (spec.versionHardware < 0 && model_ != Model::Ti84PlusCSE) return false;
        answered_.push_back(cmd);
        const OsLevel os = EmulatedOs(model_);
        const auto battery = static_cast<std::uint8_t>(batteryLow_ ? 1 : 0);
        std::vector<std::uint8_t> answer;
        if (InTi83PlusFamily(model_)) {
            // Its hardware byte is not documented for the C SE: it says what the 84 Plus SE says.
            const auto hardware =
                static_cast<std::uint8_t>(spec.versionHardware < 0 ? 3 : spec.versionHardware);
            answer = {static_cast<std::uint8_t>(os.major),
                      static_cast<std::uint8_t>(os.minor),
                      1,
                      0,
                      battery,
                      hardware,
                      9,
                      1,
                      0,
                      0,
                      0};
        } else {
            const auto hardwareId = static_cast<std::uint8_t>(spec.versionHardware);
            answer = {static_cast<std::uint8_t>(os.major),
                      static_cast<std::uint8_t>(os.minor),
                      1,
                      7,
                      battery,
                      1,
                      9,
                      1,
                      0,
                      0,
                      0,
                      0,
                      0,
                      hardwareId};
        }
        Queue(CmdAck);
        Await(CmdCts);
        Queue(CmdAck);
        QueueData(CmdData, std::move(answer));
        Await(CmdAck);
        Run(peer);
        return true;
    }
    default:
        return false;
    }
}

void SilentLink::Refuse(std::uint8_t code) {
    // The TI-89/92 family sends a longer body than the one byte of the TI-8x family.
    std::vector<std::uint8_t> body = {code};
    if (IsTi89Family(model_)) body.resize(3, 0);
    QueueData(CmdSkip, std::move(body));
    Await(CmdAck);
}

// DEL: size(2) type name[8]. Acknowledged, then a second acknowledge once the variable is
// gone, or a refusal (exit) when it holds none of that name and type.
void SilentLink::Delete(const std::vector<std::uint8_t>& data, SilentPeer& peer) {
    std::vector<Variable>& memory = peer.Memory();
    Queue(CmdAck);
    bool found = false;
    if (data.size() >= 11) {
        std::string name(data.begin() + 3, data.begin() + 11);
        name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
        const auto it = std::find_if(memory.begin(), memory.end(), [&](const Variable& v) {
            return !v.backup && v.name == name && v.type == data[2];
        });
        if (it != memory.end()) {
            memory.erase(it);
            found = true;
        }
    }
    if (found)
        Queue(CmdAck);
    else
        Refuse(kRefuseExit);
    Run(peer);
}

bool SilentLink::IsIdRequest(const std::vector<std::uint8_t>& data) const {
    switch (SpecOf(model_).idRequest) {
    case IdRequest::Ti83Plus:
        return data.size() > 2 && data[2] == kTypeIdList83;
    case IdRequest::Ti89:
        return data.size() >= 6 && data[4] == kTypeIdList89 && data[5] == 0;
    case IdRequest::None:
        break;
    }
    return false;
}

// The ID list: its header, the data once cleared (TI-89 family: 4 leading bytes, 01 00, the
// character count, the characters; then the end of transmission). None: a refusal, which the
// TI-83 Plus family sends in its 5-byte form with no acknowledge before it.
void SilentLink::SendIdList(SilentPeer& peer) {
    if (idFault_ == IdFault::SilentId) return;
    const std::vector<std::uint8_t> id = IdAnswer(model_, id_, idFault_, false);
    const bool plus = InTi83PlusFamily(model_);
    if (id.empty()) {
        if (plus) {
            QueueData(CmdSkip, {0, 0, 0, 0, kRefuseExit});
            Await(CmdAck);
        } else {
            Queue(CmdAck);
            Refuse(kRefuseExit);
        }
        Run(peer);
        return;
    }
    std::vector<std::uint8_t> header, data;
    if (plus) {
        PutLe(header, static_cast<std::uint32_t>(id.size()), 2);
        header.push_back(kTypeIdList83);
        header.resize(11, 0);
        data = id;
    } else {
        data = {0, 0, 0, 0, 0x01, 0x00};
        PutLe(data, static_cast<std::uint32_t>(id.size()), 2);
        data.insert(data.end(), id.begin(), id.end());
        PutLe(header, static_cast<std::uint32_t>(data.size() - 4), 4);
        header.push_back(kTypeIdList89);
        header.push_back(6);
        for (char c : std::string("IDLIST"))
            header.push_back(static_cast<std::uint8_t>(c));
        header.push_back(0);
    }
    Queue(CmdAck);
    QueueData(CmdVar, std::move(header));
    Await(CmdAck);
    Await(CmdCts);
    Queue(CmdAck);
    QueueData(CmdData, std::move(data));
    Await(CmdAck);
    if (!plus) {
        Queue(CmdEot);
        Await(CmdAck);
    }
    Run(peer);
}

void SilentLink::Request(const std::vector<std::uint8_t>& data, SilentPeer& peer) {
    if (IsIdRequest(data)) return SendIdList(peer);
    std::vector<Variable>& memory = peer.Memory();
    Queue(CmdAck);
    if (IsTi89Family(model_)) {
        if (data.size() >= 6 && data[5] == 0 && model_ != Model::Ti92 && data[4] == kTypeDir89) {
            if (data[3] == kFilterFolders) {
                ListFolders(peer);
                return;
            }
        }
        if (data.size() >= 6 && data[4] == kTypeDir89 && data[3] == kFilterFolder &&
            model_ != Model::Ti92) {
            const std::size_t n = std::min<std::size_t>(data[5], data.size() - 6);
            ListFolder(std::string(data.begin() + 6, data.begin() + 6 + static_cast<long>(n)),
                       peer);
            return;
        }
        if (data.size() >= 6 && data[4] == kTypeDir92 && data[5] == 0 && model_ == Model::Ti92) {
            ListTi92(peer);
            return;
        }
        if (data.size() >= 6 && data[4] == kTypeFlashApp) {
            const std::size_t n = std::min<std::size_t>(data[5], data.size() - 6);
            SendApp(std::string(data.begin() + 6, data.begin() + 6 + static_cast<long>(n)), peer);
            return;
        }
        const Variable wanted = DecodeVariable(model_, data, {});
        for (const Variable& v : memory) {
            if (!v.backup && v.name == wanted.name && v.folder == wanted.folder) {
                // The answer's header names the variable without its folder.
                Variable answer = v;
                answer.header = BuildVarHeader(model_, ListedSize(model_, v), v.type, v.name);
                Run(peer);
                peer.SendVariableNow(answer, true);
                return;
            }
        }
        if (missing_ == MissingAnswer::Rejection) Refuse(kRefuseExit);
        Run(peer);
        return;
    }
    const std::uint8_t type = data.size() > 2 ? data[2] : 0xFF;
    const bool ti83Like = model_ == Model::Ti83 || InTi83PlusFamily(model_);
    if ((ti83Like && type == kTypeDir8x) || (model_ == Model::Ti86 && type == kTypeDir86)) {
        ListTi8x(peer);
        return;
    }
    if (InTi83PlusFamily(model_) && type == kTypeFlashApp) {
        SendApp(DecodeVariable(model_, data, {}).name, peer);
        return;
    }
    if (ti83Like && type == kTypeBackup83) {
        Run(peer);
        peer.SendVariableNow(BackupImage(peer), false);
        return;
    }
    const Variable wanted = DecodeVariable(model_, data, {});
    for (const Variable& v : memory) {
        if (!v.backup && v.name == wanted.name && v.type == wanted.type) {
            Run(peer);
            peer.SendVariableNow(v, false);
            return;
        }
    }
    Refuse(kRefuseExit);
    Run(peer);
}

bool SilentLink::RequestToSend(const std::vector<std::uint8_t>& data, SilentPeer& peer) {
    const Variable incoming = DecodeVariable(model_, data, {});
    // Applications and archived variables go to the archive, which the calculator checks.
    if (incoming.type == kTypeFlashApp || incoming.attribute == 3) return false;
    const std::size_t sizeBytes = IsTi89Family(model_) ? 4 : 2;
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < sizeBytes && i < data.size(); ++i)
        size |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    for (const Variable& v : peer.Memory()) {
        if (v.backup || v.name != incoming.name || v.folder != incoming.folder) continue;
        // A locked or archived variable is not overwritten.
        if (v.attribute != 0) {
            Queue(CmdAck);
            Refuse(kRefuseExit);
            Run(peer);
            return true;
        }
    }
    if (!FitsInRam(model_, peer.Memory(), capacity_, incoming, size)) {
        Queue(CmdAck);
        Refuse(kRefuseMemory);
        Run(peer);
        return true;
    }
    return false; // taken as a variable header: acknowledge, clear to send, data
}

void SilentLink::ListTi8x(SilentPeer& peer) {
    const std::vector<Variable>& memory = peer.Memory();
    const std::uint32_t free = FreeMemory(model_, memory, capacity_);
    std::vector<std::uint8_t> count;
    if (model_ == Model::Ti86) count.push_back(static_cast<std::uint8_t>(free >> 16));
    PutLe(count, free & 0xFFFF, 2);
    QueueData(CmdData, std::move(count));
    Await(CmdAck);
    if (endless_) {
        const std::size_t first = script_.size();
        QueueData(CmdVar, {0, 0});
        Await(CmdAck);
        LoopFrom(first);
        Run(peer);
        return;
    }
    for (const Variable& v : memory) {
        if (v.backup) continue;
        std::vector<std::uint8_t> header;
        if (model_ == Model::Ti86) {
            header = BuildVarHeader(model_, ListedSize(model_, v), v.type, v.name);
        } else {
            // The TI-83 Plus family lists with its version and flag bytes (0x80 archived).
            header = v.header;
            header.resize(InTi83PlusFamily(model_) ? 13 : 11, 0);
        }
        QueueData(CmdVar, std::move(header));
        Await(CmdAck);
    }
    Queue(CmdEot);
    Await(CmdAck);
    Run(peer);
}

// The rest of an endless TI-89/92 listing: CONT, then after the PC's clearance an empty data
// packet, again and again.
void SilentLink::ContinueForEver(SilentPeer& peer) {
    const std::size_t first = script_.size();
    Queue(CmdCont);
    Await(CmdAck);
    Await(CmdCts);
    Queue(CmdAck);
    QueueData(CmdData, {0, 0, 0, 0});
    Await(CmdAck);
    LoopFrom(first);
    Run(peer);
}

// A TI-89/TI-92 Plus listing: its size in a variable header, then the entries in one data
// packet after the PC's clearance, then the end of transmission.
void SilentLink::SendListing(std::vector<std::uint8_t> entries, SilentPeer& peer) {
    QueueData(CmdVar, InfoPacket(kTypeDir89, static_cast<std::uint32_t>(entries.size()), true));
    Await(CmdAck);
    Await(CmdCts);
    Queue(CmdAck);
    QueueData(CmdData, std::move(entries));
    Await(CmdAck);
    if (endless_) {
        return ContinueForEver(peer);
    }
    Queue(CmdEot);
    Await(CmdAck);
    Run(peer);
}

void SilentLink::ListFolders(SilentPeer& peer) {
    const std::vector<Variable>& memory = peer.Memory();
    std::vector<std::uint8_t> entries(4, 0);
    for (const std::string& f : Folders(memory))
        PutEntry(entries, f, kTypeFolder, 0, CountIn(memory, f));
    SendListing(std::move(entries), peer);
}

void SilentLink::ListFolder(const std::string& folder, SilentPeer& peer) {
    const std::vector<Variable>& memory = peer.Memory();
    std::vector<std::uint8_t> entries(4, 0);
    const auto folders = Folders(memory);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) {
        PutEntry(entries, folder, kTypeFolder, 0, CountIn(memory, folder));
        for (const Variable& v : memory) {
            if (!v.backup && v.type != kTypeFlashApp && v.folder == folder)
                PutEntry(entries, v.name, v.type, v.attribute, ListedSize(model_, v));
        }
        // Applications come in the listing of the home folder (as AMS 2.08 and later list
        // them, in the second phase only).
        for (const Variable& v : memory) {
            if (folder == "main" && v.type == kTypeFlashApp)
                PutEntry(entries, v.name, v.type, 0, ListedSize(model_, v));
        }
    }
    SendListing(std::move(entries), peer);
}

void SilentLink::ListTi92(SilentPeer& peer) {
    const std::vector<Variable>& memory = peer.Memory();
    // One entry a data packet, CONT between them: each folder, then its variables.
    std::vector<std::vector<std::uint8_t>> entries;
    for (const std::string& f : Folders(memory)) {
        std::vector<std::uint8_t> e(4, 0);
        PutEntry(e, f, kTypeFolder, 0, CountIn(memory, f));
        entries.push_back(std::move(e));
        for (const Variable& v : memory) {
            if (v.backup || v.folder != f) continue;
            std::vector<std::uint8_t> ve(4, 0);
            PutEntry(ve, v.name, v.type, v.attribute, ListedSize(model_, v));
            entries.push_back(std::move(ve));
        }
    }
    QueueData(CmdVar, InfoPacket(0x53, 18, false));
    Await(CmdAck);
    if (endless_) {
        // Its first data packet, empty, then CONT and empty ones for ever.
        Await(CmdCts);
        Queue(CmdAck);
        QueueData(CmdData, {0, 0, 0, 0});
        Await(CmdAck);
        return ContinueForEver(peer);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            Queue(CmdCont);
            Await(CmdAck);
        }
        Await(CmdCts);
        Queue(CmdAck);
        QueueData(CmdData, std::move(entries[i]));
        Await(CmdAck);
    }
    Queue(CmdEot);
    Await(CmdAck);
    Run(peer);
}

// A Flash application asked for by name: TI-83 Plus family block by block, each a Flash
// header (block size, type, 00 00 80, offset, page) and its data; TI-89/92 family one header
// and data packets with a continue between them. An application it does not hold: exit.
void SilentLink::SendApp(const std::string& name, SilentPeer& peer) {
    const Variable* app = nullptr;
    for (const Variable& v : peer.Memory()) {
        if (v.type == kTypeFlashApp && v.name == name) app = &v;
    }
    if (!app) {
        Refuse(kRefuseExit);
        Run(peer);
        return;
    }
    if (InTi83PlusFamily(model_)) {
        for (std::size_t page = 0; page < app->parts.size(); ++page) {
            const std::vector<std::uint8_t>& bytes = app->parts[page];
            for (std::size_t at = 0; at < bytes.size(); at += kAppBlock83) {
                const std::size_t n = std::min(kAppBlock83, bytes.size() - at);
                std::vector<std::uint8_t> header;
                PutLe(header, static_cast<std::uint32_t>(n), 2);
                header.insert(header.end(), {kTypeFlashApp, 0, 0, 0x80});
                PutLe(header, static_cast<std::uint32_t>(0x4000 + at), 2);
                PutLe(header, static_cast<std::uint32_t>(page), 2);
                QueueData(CmdVar, std::move(header));
                Await(CmdAck);
                Await(CmdCts);
                Queue(CmdAck);
                QueueData(CmdData, std::vector<std::uint8_t>(
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
                Await(CmdAck);
            }
        }
        Queue(CmdEot);
        Await(CmdAck);
        Run(peer);
        return;
    }
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t>& bytes = app->parts.empty() ? empty : app->parts[0];
    std::vector<std::uint8_t> header =
        BuildVarHeader(model_, static_cast<std::uint32_t>(bytes.size()), kTypeFlashApp, name);
    header.back() = 0x04; // the extra byte the notes' fetch reply shows
    QueueData(CmdVar, std::move(header));
    Await(CmdAck);
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += kAppBlock89) {
        if (at > 0) {
            Queue(CmdCont);
            Await(CmdAck);
        }
        Await(CmdCts);
        Queue(CmdAck);
        const std::size_t n = std::min(kAppBlock89, bytes.size() - at);
        QueueData(CmdData,
                  std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
        Await(CmdAck);
        if (bytes.empty()) break;
    }
    Queue(CmdEot);
    Await(CmdAck);
    Run(peer);
}

// The backup the TI-83 sends when asked: the one it holds, or one made of its memory in the
// three parts of a backup (system data, user data, variable table).
Variable SilentLink::BackupImage(SilentPeer& peer) const {
    for (const Variable& v : peer.Memory()) {
        if (v.backup) return v;
    }
    std::vector<std::uint8_t> system(16, 0);
    std::vector<std::uint8_t> user;
    std::vector<std::uint8_t> table;
    std::uint16_t count = 0;
    for (const Variable& v : peer.Memory()) {
        if (v.parts.empty()) continue;
        PutLe(table, static_cast<std::uint32_t>(v.header.size()), 2);
        table.insert(table.end(), v.header.begin(), v.header.end());
        PutLe(user, static_cast<std::uint32_t>(v.parts[0].size()), 2);
        user.insert(user.end(), v.parts[0].begin(), v.parts[0].end());
        ++count;
    }
    PutLe(table, count, 2);
    std::vector<std::uint8_t> header;
    PutLe(header, static_cast<std::uint32_t>(system.size()), 2);
    header.push_back(kTypeBackup83);
    PutLe(header, static_cast<std::uint32_t>(user.size()), 2);
    PutLe(header, static_cast<std::uint32_t>(table.size()), 2);
    PutLe(header, 0, 2);
    return DecodeVariable(model_, std::move(header), {system, user, table});
}

} // namespace quenbix::vcalc
