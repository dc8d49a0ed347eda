// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/calc_id.h"

#include <array>
#include <cstdio>
#include <optional>

#include "dusb/requests.h"
#include "dusb/session.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "link/usb_pipe.h"
#include "transfer/answer_wait.h"
#include "transfer/receive_common.h"
#include "transfer/refusal.h"
#include "transfer/usb_transfers.h"

namespace quenbix {

using namespace request_detail;

namespace {

constexpr std::uint8_t kTypeIdList83 = 0x26;
constexpr std::uint8_t kTypeIdList89 = 0x22;
constexpr std::size_t kIdList83Bytes = 11;
constexpr std::size_t kUsbId83Bytes = 5;
// The TI-89 family's ID list data: 4 leading bytes, 01 00, the character count (a word), the
// characters.
constexpr std::size_t kIdList89Lead = 8;
// The longest variable header an ID list comes with: TI-89 family 6 + an 8-byte name + 1.
constexpr std::size_t kLargestIdHeader = 15;

const char* const kWhat = "the calculator ID request";

std::string HexDigits(std::span<const std::uint8_t> bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// Refuses an answer that does not fit: said, and the request ends as a failure.
RequestResult Refuse(AnswerWait& wait, const std::string& text) {
    ShowError(wait, text + " It was refused; the calculator's ID is not known.");
    wait.GiveUp();
    return RequestResult::Failed;
}

// Refuses a variable header that is not the ID list's: its type stands at byte at, and a header
// shorter than least bytes is said to have none.
RequestResult RefuseType(AnswerWait& wait, const std::vector<std::uint8_t>& header, std::size_t at,
                         std::size_t least, std::uint8_t want) {
    const std::string came = header.size() < least ? std::string("(none)") : Hex(header[at]);
    return Refuse(wait, "The calculator answered the ID request with a variable of type " + came +
                            ", not its ID list (" + Hex(want) + ").");
}

// The refusal the calculator gives when it has no ID list: its data read and acknowledged.
RequestResult NoIdList(LinkState& s, AnswerWait& wait) {
    ReadRefusalCode(s, wait);
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, kWhat);
    return RequestResult::NotFound;
}

// Reads the data of the packet whose header stands in HeaderBuf into a buffer of at most
// capacity bytes; a longer one is refused before its bytes are read.
RequestResult ReadBounded(LinkState& s, AnswerWait& wait, std::size_t capacity, const char* part,
                          std::vector<std::uint8_t>& out) {
    const std::uint16_t length = PacketWord(s.HeaderBuf + 2);
    if (length > capacity)
        return Refuse(wait, "The calculator announced " + std::string(part) + " of " +
                                std::to_string(length) +
                                " bytes in answer to the ID request; at most " +
                                std::to_string(capacity) + " fit.");
    std::array<std::uint8_t, kLargestCalcId + kIdList89Lead> buf{};
    PacketCheck check;
    ReadPacketData(s, wait, buf.data(), buf.size(), length, false, check);
    if (!s.Transferring) return Ended(s, wait, wait, kWhat);
    if (check.oversized || !check.checksumOk)
        return Refuse(wait, "The calculator's " + std::string(part) +
                                " arrived damaged (wrong checksum). Check the cable.");
    out.assign(buf.begin(), buf.begin() + length);
    return RequestResult::Done;
}

// After the request: the acknowledge (which the TI-83 Plus family may leave out before a
// refusal), then the ID list's variable header or the refusal that there is none.
RequestResult AwaitHeader(LinkState& s, AnswerWait& wait, std::vector<std::uint8_t>& header) {
    if (s.HeaderBuf[1] == CmdSkip) return NoIdList(s, wait);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, kWhat);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, kWhat);
    if (s.HeaderBuf[1] == CmdSkip) return NoIdList(s, wait);
    if (s.HeaderBuf[1] != CmdVar) return Unexpected(s, wait, kWhat);
    return ReadBounded(s, wait, kLargestIdHeader, "a variable header", header);
}

// Acknowledge, clear to send, the calculator's acknowledge, then its data packet.
RequestResult FetchData(LinkState& s, AnswerWait& wait, std::size_t expected,
                        std::vector<std::uint8_t>& data) {
    SendAck(s, wait);
    SendClearance(s, wait);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, kWhat);
    if (s.HeaderBuf[1] != CmdAck) return Unexpected(s, wait, kWhat);
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, kWhat);
    if (s.HeaderBuf[1] != CmdData) return Unexpected(s, wait, kWhat);
    if (PacketWord(s.HeaderBuf + 2) != expected)
        return Refuse(
            wait, "The calculator's ID list holds " + std::to_string(PacketWord(s.HeaderBuf + 2)) +
                      " bytes where its header announced " + std::to_string(expected) + ".");
    const RequestResult r = ReadBounded(s, wait, expected, "ID list", data);
    if (r != RequestResult::Done) return r;
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, kWhat);
    return RequestResult::Done;
}

// TI-83 Plus family: a request of type 0x26 (11 bytes, the rest zero), an 11-byte header of
// size 11 and type 0x26, and 11 bytes of data.
RequestResult AskTi83Plus(LinkState& s, AnswerWait& wait, CalculatorId& out) {
    std::vector<std::uint8_t> request(kIdList83Bytes, 0);
    request[2] = kTypeIdList83;
    if (!SendRequest(s, wait, request, kWhat)) return Ended(s, wait, wait, kWhat);
    std::vector<std::uint8_t> header;
    RequestResult r = AwaitHeader(s, wait, header);
    if (r != RequestResult::Done) return r;
    if (header.size() < 3 || header[2] != kTypeIdList83)
        return RefuseType(wait, header, 2, 3, kTypeIdList83);
    const std::size_t size = header[0] | header[1] << 8;
    if (size != kIdList83Bytes)
        return Refuse(wait, "The calculator announced an ID list of " + std::to_string(size) +
                                " bytes; a TI-83 Plus family ID list has " +
                                std::to_string(kIdList83Bytes) + ".");
    std::vector<std::uint8_t> data;
    r = FetchData(s, wait, size, data);
    if (r != RequestResult::Done) return r;
    out.text = Ti83PlusIdListText(data);
    out.bytes = std::move(data);
    return RequestResult::Done;
}

// TI-89 Titanium and Voyage 200: a request of type 0x22 with no name, a header (size, type
// 0x22, "IDLIST"), data of 4 leading bytes, 01 00, the character count and the characters,
// then the end of transmission.
RequestResult AskTi89(LinkState& s, AnswerWait& wait, CalculatorId& out) {
    const std::vector<std::uint8_t> request = {0, 0, 0, 0, kTypeIdList89, 0};
    if (!SendRequest(s, wait, request, kWhat)) return Ended(s, wait, wait, kWhat);
    std::vector<std::uint8_t> header;
    RequestResult r = AwaitHeader(s, wait, header);
    if (r != RequestResult::Done) return r;
    if (header.size() < 6 || header[4] != kTypeIdList89)
        return RefuseType(wait, header, 4, 6, kTypeIdList89);
    const std::uint32_t size =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    // The size counts the data after its 4 leading bytes: 01 00, the count, the characters.
    if (size < 5 || size > kLargestCalcId + 4)
        return Refuse(wait, "The calculator announced an ID list of " + std::to_string(size) +
                                " bytes, an ID of " + std::to_string(size < 4 ? 0 : size - 4) +
                                " characters; an ID has 1 to " + std::to_string(kLargestCalcId) +
                                ".");
    std::vector<std::uint8_t> data;
    r = FetchData(s, wait, size + 4, data);
    if (r != RequestResult::Done) return r;
    const std::size_t count = data[6] | data[7] << 8;
    if (count != data.size() - kIdList89Lead)
        return Refuse(wait, "The calculator's ID list gives " + std::to_string(count) +
                                " characters and holds " +
                                std::to_string(data.size() - kIdList89Lead) + ".");
    if (!ReadHeader(s, wait)) return Ended(s, wait, wait, kWhat);
    if (s.HeaderBuf[1] != CmdEot) return Unexpected(s, wait, kWhat);
    SendAck(s, wait);
    if (!s.Transferring) return Ended(s, wait, wait, kWhat);
    out.bytes.assign(data.begin() + kIdList89Lead, data.end());
    out.text = CharacterIdText(out.bytes);
    return RequestResult::Done;
}

// Over USB: parameter 0003.
RequestResult AskUsb(LinkState& s, LinkHost& host, IdRequest form, CalculatorId& out,
                     const RequestOptions& options) {
    dusb::Session session(*s.Usb, s, host, options.answerWait);
    session.SetWholeLimit(options.wholeWait);
    std::optional<std::vector<std::uint8_t>> value;
    if (!dusb::GetCalculatorId(session, value)) {
        // A calculator that takes no such parameter tells no ID: nothing to say.
        if (session.outcome() == dusb::Outcome::CalcError) return RequestResult::NotFound;
        return UsbRequestEnded(host, session);
    }
    if (!value) return RequestResult::NotFound;
    const std::size_t n = value->size();
    if (form == IdRequest::Ti83Plus && n != kUsbId83Bytes) {
        ShowError(host, "The calculator's ID (parameter 0003) holds " + std::to_string(n) +
                            " bytes; a TI-84 Plus family ID has " + std::to_string(kUsbId83Bytes) +
                            ". It was refused; the calculator's ID is not known.");
        return RequestResult::Failed;
    }
    if (n == 0 || n > kLargestCalcId) {
        ShowError(host, "The calculator's ID (parameter 0003) holds " + std::to_string(n) +
                            " bytes; an ID has 1 to " + std::to_string(kLargestCalcId) +
                            ". It was refused; the calculator's ID is not known.");
        return RequestResult::Failed;
    }
    out.text = form == IdRequest::Ti83Plus ? Ti83PlusUsbIdText(*value) : CharacterIdText(*value);
    out.bytes = std::move(*value);
    return RequestResult::Done;
}

} // namespace

bool HasCalculatorId(const LinkState& s) {
    const ModelSpec& spec = SpecOf(s.CalcModel);
    if (spec.idRequest == IdRequest::None) return false;
    return s.Usb ? spec.usb.ownPort : spec.linkPort;
}

std::string Ti83PlusIdListText(std::span<const std::uint8_t> data) {
    if (data.size() != kIdList83Bytes) return {};
    const std::string digits = HexDigits(data.subspan(4, 5));
    char tail[8];
    std::snprintf(tail, sizeof tail, "%04X", data[9] | data[10] << 8);
    return digits.substr(0, 5) + "-" + digits.substr(5) + "-" + tail;
}

std::string Ti83PlusUsbIdText(std::span<const std::uint8_t> five) {
    if (five.size() != kUsbId83Bytes) return {};
    const std::string digits = HexDigits(five);
    return digits.substr(0, 5) + "-" + digits.substr(5);
}

std::string CharacterIdText(std::span<const std::uint8_t> chars) {
    std::string out;
    for (std::uint8_t b : chars)
        out += b > 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    return out;
}

RequestResult RequestCalculatorId(LinkState& s, LinkHost& host, CalculatorId& out,
                                  const RequestOptions& options) {
    out = {};
    if (!HasCalculatorId(s)) return RequestResult::Unsupported;
    const IdRequest form = SpecOf(s.CalcModel).idRequest;
    if (s.Usb) return AskUsb(s, host, form, out, options);
    AnswerWait wait(s, host, options.answerWait);
    wait.SetWholeLimit(options.wholeWait);
    return form == IdRequest::Ti83Plus ? AskTi83Plus(s, wait, out) : AskTi89(s, wait, out);
}

} // namespace quenbix
