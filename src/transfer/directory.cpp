// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/directory.h"

#include <cstring>
#include <string>

#include "link/host.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/wire.h"
#include "transfer/answer_wait.h"
#include "transfer/receive_common.h"
#include "transfer/refusal.h"
#include "transfer/usb_transfers.h"

namespace quenbix {

using namespace request_detail;

namespace {

constexpr std::uint8_t kTypeFolder = 0x1F;
constexpr std::size_t kEntrySize = 14;

// What a listing may still bring: every packet and every entry of it counts, damaged ones too,
// so that a calculator that keeps sending (empty parts, damaged entries) is given up as surely
// as one that keeps sending entries.
class ListingBudget {
  public:
    explicit ListingBudget(std::size_t limit) : limit_(limit) {}
    // False, with the message, once the listing has run past the limit.
    bool Spend(AnswerWait& wait, std::size_t count) {
        used_ += count;
        if (used_ <= limit_) return true;
        wait.MessageBox("Error",
                        "The calculator's listing ran on past " + std::to_string(limit_) +
                            " entries without its end and was given up; no calculator holds so "
                            "many. Check the cable and the model chosen, and list again.",
                        MsgButtons::Ok, MsgIcon::Error);
        wait.GiveUp();
        return false;
    }
    // Parts or entries that arrived damaged and were left out: said once, at the end.
    std::size_t damaged = 0;
    void SayDamaged(AnswerWait& wait) const {
        if (damaged == 0) return;
        const std::string text =
            damaged == 1 ? std::string("The listing holds a damaged entry; it was left out.")
                         : "The listing holds " + std::to_string(damaged) +
                               " damaged parts or entries; they were left out.";
        wait.MessageBox("Error", text + " Check the cable and list again.", MsgButtons::Ok,
                        MsgIcon::Error);
    }

  private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// The TI-83 and TI-86: acknowledge, free memory, one variable header each, end of transmission.
RequestResult ListTi8x(LinkState& s, AnswerWait& wait, Directory& out, ListingBudget& budget) {
    const std::string what = "the directory listing request";
    // The TI-83 Plus family's request has its 13-byte header (version and flag zero).
    const bool plus = s.CalcFamily == Family::Ti83Plus;
    std::vector<std::uint8_t> request(s.CalcType == kTi86 ? 5 : plus ? 13 : 11, 0);
    request[2] = s.CalcType == kTi86 ? 0x15 : 0x19;
    if (!SendRequest(s, wait, request, what)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    std::vector<std::uint8_t> data;
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, what);
    const bool freeOk = ReadData(s, wait, data);
    SendAck(s, wait);
    if (freeOk && data.size() == 2) {
        out.freeMemory = Le(data.data(), 2);
        out.hasFreeMemory = true;
    } else if (freeOk && data.size() == 3) {
        out.freeMemory = (static_cast<std::uint32_t>(data[0]) << 16) | Le(data.data() + 1, 2);
        out.hasFreeMemory = true;
    }
    for (;;) {
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        const std::uint8_t cmd = s.HeaderBuf[1];
        if (cmd == CmdEot) {
            SendAck(s, wait);
            out.damagedEntries = budget.damaged;
            budget.SayDamaged(wait);
            return RequestResult::Done;
        }
        if (cmd != CmdVar) return Unexpected(s, wait, what);
        if (!budget.Spend(wait, 1)) return RequestResult::Failed;
        const bool ok = ReadData(s, wait, data);
        SendAck(s, wait);
        if (!s.Transferring) return Ended(s, wait, wait, what);
        DirEntry e;
        if (!ok || !DecodeTi8xEntry(s.CalcType, data, e)) {
            ++budget.damaged;
            continue;
        }
        out.entries.push_back(std::move(e));
    }
}

// The TI-89/92 family's listing conversation: the request, the information packet, then
// data packets of entries (CONT between them), until the end of transmission. The entries'
// bytes, their four leading bytes dropped, are appended to entries.
RequestResult ReadListing(LinkState& s, AnswerWait& wait, const std::vector<std::uint8_t>& request,
                          const std::string& what, std::vector<std::vector<std::uint8_t>>& packets,
                          ListingBudget& budget) {
    if (!SendRequest(s, wait, request, what)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, what);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
    if (s.HeaderBuf[1] == CmdSkip) {
        ReadRefusalCode(s, wait);
        SendAck(s, wait);
        wait.MessageBox("Error", "The calculator refused " + what + ".", MsgButtons::Ok,
                        MsgIcon::Error);
        return RequestResult::Refused;
    }
    if (s.HeaderBuf[1] != CmdVar) return Unexpected(s, wait, what);
    std::vector<std::uint8_t> data;
    ReadData(s, wait, data); // the information packet: the current folder, not needed
    SendAck(s, wait);
    for (;;) {
        if (!budget.Spend(wait, 1)) return RequestResult::Failed;
        SendClearance(s, wait);
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what); // acknowledge
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, what);
        const bool ok = ReadData(s, wait, data);
        SendAck(s, wait);
        if (!s.Transferring) return Ended(s, wait, wait, what);
        if (!ok) {
            ++budget.damaged;
        } else if (data.size() > 4) {
            if (!budget.Spend(wait, (data.size() - 4) / kEntrySize)) return RequestResult::Failed;
            packets.emplace_back(data.begin() + 4, data.end());
        }
        if (!ReadHeader(s, wait)) return Ended(s, wait, wait, what);
        const std::uint8_t cmd = s.HeaderBuf[1];
        SendAck(s, wait);
        if (cmd == CmdEot) return RequestResult::Done;
        if (cmd != CmdCont) return Unexpected(s, wait, what);
    }
}

std::vector<std::uint8_t> Ti89DirRequest(std::uint8_t filter, std::uint8_t type,
                                         const std::string& folder) {
    std::vector<std::uint8_t> r = {0, 0, 0, filter, type, static_cast<std::uint8_t>(folder.size())};
    for (char c : folder) // bytewise: GCC 12 warns falsely on a range insert here
        r.push_back(static_cast<std::uint8_t>(c));
    return r;
}

RequestResult ListTi89(LinkState& s, AnswerWait& wait, Directory& out, ListingBudget& budget) {
    std::vector<std::vector<std::uint8_t>> packets;
    RequestResult r = ReadListing(s, wait, Ti89DirRequest(0x1F, 0x1A, ""),
                                  "the folder listing request", packets, budget);
    if (r != RequestResult::Done) return r;
    std::vector<std::string> folders;
    std::vector<DirEntry> none;
    std::string current;
    for (const auto& p : packets)
        DecodeTi89Entries(p, current, none, &folders);
    for (const std::string& folder : folders) {
        packets.clear();
        r = ReadListing(s, wait, Ti89DirRequest(0x1B, 0x1A, folder),
                        "the listing request for folder " + folder, packets, budget);
        if (r != RequestResult::Done) return r;
        current = folder;
        for (const auto& p : packets)
            DecodeTi89Entries(p, current, out.entries, nullptr);
    }
    out.damagedEntries = budget.damaged;
    budget.SayDamaged(wait);
    return RequestResult::Done;
}

RequestResult ListTi92(LinkState& s, AnswerWait& wait, Directory& out, ListingBudget& budget) {
    std::vector<std::vector<std::uint8_t>> packets;
    const RequestResult r = ReadListing(s, wait, Ti89DirRequest(0x00, 0x19, ""),
                                        "the directory listing request", packets, budget);
    std::string current = "main";
    for (const auto& p : packets)
        DecodeTi89Entries(p, current, out.entries, nullptr);
    if (r == RequestResult::Done) {
        out.damagedEntries = budget.damaged;
        budget.SayDamaged(wait);
    }
    return r;
}

} // namespace

bool DecodeTi8xEntry(std::uint8_t calcType, const std::vector<std::uint8_t>& h, DirEntry& out) {
    if (h.size() < 4) return false;
    out.header = h;
    out.size = Le(h.data(), 2);
    out.type = h[2];
    if (calcType == kTi86 || calcType == kTi85) {
        const std::size_t m = h[3];
        if (4 + m > h.size()) return false;
        out.name.assign(h.begin() + 4, h.begin() + 4 + static_cast<long>(m));
        return !out.name.empty();
    }
    const std::size_t n = std::min<std::size_t>(8, h.size() - 3);
    const auto* p = reinterpret_cast<const char*>(h.data() + 3);
    out.name.assign(p, strnlen(p, n));
    // The TI-83 Plus family: version and flag bytes; 0x80 in the flag is archived.
    const auto model = ModelForCalcType(calcType);
    if (model && SpecOf(*model).header == VarHeader::Ti83Plus && h.size() >= 13) {
        out.version = h[11];
        out.attribute = (h[12] & 0x80) != 0 ? kAttributeArchived : 0;
    }
    return !out.name.empty();
}

void DecodeTi89Entries(const std::vector<std::uint8_t>& data, std::string& folder,
                       std::vector<DirEntry>& out, std::vector<std::string>* folders) {
    for (std::size_t at = 0; at + kEntrySize <= data.size(); at += kEntrySize) {
        const std::uint8_t* e = data.data() + at;
        const auto* p = reinterpret_cast<const char*>(e);
        std::string name(p, strnlen(p, 8));
        if (name.empty()) continue;
        if (e[8] == kTypeFolder) {
            folder = name;
            if (folders) folders->push_back(name);
            continue;
        }
        DirEntry d;
        d.folder = folder.empty() ? "main" : folder;
        d.name = std::move(name);
        d.type = e[8];
        d.attribute = e[9];
        d.size = Le(e + 10, 4);
        out.push_back(std::move(d));
    }
}

RequestResult ListDirectory(LinkState& s, LinkHost& host, Directory& out,
                            const RequestOptions& options) {
    if (s.Usb) return UsbListDirectory(s, host, out, options);
    if (!SupportsRequests(s.CalcType)) {
        host.MessageBox("Error", NoRequestsText(s.CalcType, "list its memory"), MsgButtons::Ok,
                        MsgIcon::Error);
        return RequestResult::Unsupported;
    }
    AnswerWait wait(s, host, options.answerWait);
    ListingBudget budget(options.listingLimit);
    if (s.CalcType == kTi92) return ListTi92(s, wait, out, budget);
    if (s.CalcFamily == Family::Ti89) return ListTi89(s, wait, out, budget);
    return ListTi8x(s, wait, out, budget);
}

} // namespace quenbix
