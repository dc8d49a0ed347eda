// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/virtual_calculator.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>

#include "link/packets.h"
#include "vcalc/silent_link.h"

namespace quenbix::vcalc {
namespace {

// Commands whose packets carry data (and a checksum), whatever the length field says for the
// others.
bool CarriesData(std::uint8_t cmd) {
    return cmd == CmdVar || cmd == CmdData || cmd == CmdSkip || cmd == 0x88 || cmd == 0xA2 ||
           cmd == 0xC9;
}

constexpr std::uint8_t kCmdErr = 0x5A; // checksum error: send that packet again

std::string Hex(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// A frame around the display, so that a screen shot shows something recognisable.
std::vector<std::uint8_t> FrameScreen(Model model) {
    const ScreenSpec& spec = SpecOf(model).screen;
    const int bytes = spec.bytes;
    if (spec.colour) return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0);
    const int perRow = spec.width / 8;
    const int rows = bytes / perRow;
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(bytes), 0);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* row = screen.data() + r * perRow;
        if (r == 0 || r == rows - 1) {
            for (int c = 0; c < perRow; ++c)
                row[c] = 0xFF;
        } else {
            row[0] |= 0x80;
            row[perRow - 1] |= 0x01;
        }
    }
    return screen;
}

// A TI-89/92 backup travels in three parts, each opened by four zero bytes, as the PC reads
// it; one loaded from a file holds its data in one block, which is cut into three.
Variable AsSent(Model model, Variable v) {
    if (!IsTi89Family(model) || !v.backup || v.parts.size() != 1) return v;
    const std::vector<std::uint8_t> whole = std::move(v.parts[0]);
    const std::size_t skip = std::min<std::size_t>(4, whole.size());
    const std::size_t rest = whole.size() - skip;
    v.parts.clear();
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> part(4, 0);
        const auto from = whole.begin() + static_cast<std::ptrdiff_t>(skip + rest * i / 3);
        const auto to = whole.begin() + static_cast<std::ptrdiff_t>(skip + rest * (i + 1) / 3);
        part.insert(part.end(), from, to);
        v.parts.push_back(std::move(part));
    }
    return v;
}

constexpr std::uint16_t kFlashPageStart = 0x4000;
constexpr std::uint16_t kFlashPageEnd = 0x8000;
constexpr std::uint8_t kRefuseExitCode = 1;
constexpr std::uint8_t kRefuseSkipCode = 2;
constexpr std::uint8_t kRefuseMemoryCode = 3;
constexpr std::uint8_t kRefuseWrongModel89 = 0x07; // TI-89 family: not meant for this model

} // namespace

struct VirtualCalculator::Impl : SilentPeer {
    explicit Impl(Model m) : model(m), screen(FrameScreen(m)), silent(m) {
        if (IsTi89Family(m)) ackLength = 0x1000;
    }

    // Where the calculator stands in an exchange.
    enum class Flow {
        Idle,      // receive screen: a variable header, an end of transmission or a screen request
        Receiving, // header accepted: the PC's acknowledge and data packets
        SendAwaitAck,     // its variable header sent: the PC's acknowledge
        SendAwaitCts,     // then the PC's clear-to-send
        SendAwaitDataAck, // a data packet sent: the PC's acknowledge
        SendAwaitEotAck,  // its end of transmission sent
        ScreenAwaitAck,   // the screen sent
    };

    Model model;
    LineEndpoint end;
    Flow flow = Flow::Idle;
    Fault fault = Fault::None;
    // The cut cable: bytes it may still send (none set: no cut), and whether it is gone.
    std::optional<std::size_t> cutLeft;
    bool cut = false;
    std::vector<std::uint8_t> screen;
    std::vector<Variable> memory;
    std::vector<Packet> log;
    std::vector<std::string> errors;
    int timeOuts = 0;
    std::chrono::milliseconds timeout = kDefaultTimeout;
    CalcClock* clock = &RealClock();
    // The time-out counts from its last activity (a line change of either side, a byte taken,
    // a transmission started), also across a time the PC made no access at all: a PC that
    // comes back long after a stopped exchange finds it idle, as a real calculator would be.
    CalcClock::time_point lastActivity{};
    std::uint8_t lastPc = 3;
    // The last Step left it as it was, with these lines from the PC.
    bool stalled = false;
    std::uint8_t stalledPc = 3;
    std::uint16_t ackLength = 0;
    int refusalLength = 1;
    std::deque<std::uint8_t> refusals;
    SilentLink silent;
    bool eotAfterVar = true; // a requested TI-8x variable ends without an end of transmission
    bool eotAck = true;      // an end of transmission on the home screen is acknowledged

    // The packet being received from the PC.
    std::vector<std::uint8_t> rx;

    // A Flash application coming in: on the TI-83 Plus family block by block (each its own
    // header, data and acknowledge) until the end of transmission; on the TI-89/92 family one
    // request to send, then data packets with a continue between them.
    bool flashPending = false; // blocks have come; the end of transmission stores the app
    bool flashBlock = false;   // the data packet in hand is a block of it
    std::uint16_t flashPage = 0;
    std::uint16_t flashOffset = 0;
    Variable flashApp;

    // Receiving: the variable whose header was accepted, and how many parts it takes. It goes
    // into memory only once its data is complete.
    Variable incoming;
    std::size_t partsMin = 1;
    std::size_t partsMax = 1;
    bool foreignId = false;      // the packet in hand carries another model's machine ID
    bool refusedForeign = false; // a variable of another model was refused

    // Its own transmission: the variables still to go, the part of the current one.
    std::deque<Variable> txQueue; // queued, not started
    bool txPending = false;       // a transmission waits to start
    std::deque<Variable> tx;
    std::size_t txPart = 0;

    std::uint8_t Step(std::uint8_t pcDriven);
    void Take(std::uint8_t byte);
    void Handle(const std::vector<std::uint8_t>& p);
    void HandleIdle(const std::vector<std::uint8_t>& p);
    void HandleReceiving(const std::vector<std::uint8_t>& p);
    void HandleSending(const std::vector<std::uint8_t>& p);
    bool ChecksumRight(const std::vector<std::uint8_t>& p);
    void Error(std::string text) { errors.push_back(std::move(text)); }
    void Store(Variable v);

    void Send(std::uint8_t cmd, const std::vector<std::uint8_t>* data) override;
    void SendVariableNow(const Variable& v, bool eotAfter) override;
    std::vector<Variable>& Memory() override { return memory; }
    void SendAck();
    void SendVarHeader(const Variable& v);
    void SendDataPacket(const std::vector<std::uint8_t>& data);
    void StartTransmission();
    void NextVariable();
    void TimeOut();
    bool TimeOutDue(CalcClock::time_point now);
    bool Active() const;
    void BeginReceiving(const std::vector<std::uint8_t>& header);
    void EndReceiving();
    bool AcceptedIds(std::uint8_t id) const;
    void Refuse(std::uint8_t code);
    std::uint8_t RefusalFor(const std::vector<std::uint8_t>& header, std::uint8_t cmd);
    void BeginFlashBlock(const std::vector<std::uint8_t>& header);
    void TakeFlashData(const std::vector<uint8_t>& data);
    void StoreFlashApp();
    std::uint32_t ArchiveFree() const;
};

bool VirtualCalculator::Impl::AcceptedIds(std::uint8_t id) const {
    const ModelSpec& spec = SpecOf(model);
    if (id == spec.pcId) return true;
    switch (spec.family) {
    case Family::Ti89:
        // The TI-89/92 family takes a TI-92 ID (9) and a TI-89 ID (8) alike.
        return id == 8 || id == 9;
    case Family::Ti83Plus:
        // Calculator-to-calculator transfers carry the calculator's own ID.
        return id == spec.calcId;
    default:
        return false;
    }
}

void VirtualCalculator::Impl::Refuse(std::uint8_t code) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(refusalLength), 0);
    data[0] = code;
    Send(CmdSkip, &data);
}

std::uint32_t VirtualCalculator::Impl::ArchiveFree() const {
    std::uint64_t used = 0;
    for (const Variable& v : memory) {
        if (v.attribute != 3 && v.type != kTypeFlashApp) continue;
        for (const auto& part : v.parts)
            used += part.size();
    }
    const std::uint32_t archive = SpecOf(model).memory.archive;
    return used >= archive ? 0 : static_cast<std::uint32_t>(archive - used);
}

// What the calculator answers a variable header with, beyond the machine ID: 0 to take it,
// else the refusal code.
std::uint8_t VirtualCalculator::Impl::RefusalFor(const std::vector<std::uint8_t>& h,
                                                 std::uint8_t cmd) {
    const ModelSpec& spec = SpecOf(model);
    if (spec.family == Family::Ti89) {
        if (h.size() > 4 && h[4] == kTypeFlashOs) {
            Error("an operating system was offered; it is never taken from the link");
            return kRefuseWrongModel89;
        }
        return 0;
    }
    if (model == Model::Ti83 || model == Model::Ti86) {
        // The models that take requests to send count their RAM for the receive screen as
        // for a request: a variable that does not fit is refused out of memory, as the
        // calculator's MEMORY error refuses it. A backup replaces the whole memory and is not
        // counted against it.
        if (h.size() < 3 || cmd != CmdVar) return 0;
        const Variable incoming = DecodeVariable(model, h, {});
        if (incoming.backup) return 0;
        const std::uint32_t size = static_cast<std::uint32_t>(h[0] | h[1] << 8);
        if (!FitsInRam(model, memory, silent.MemoryCapacity(), incoming, size))
            return kRefuseMemoryCode;
        return 0;
    }
    if (spec.family != Family::Ti83Plus) return 0;
    if (h.size() == 10 && (h[2] == kTypeFlashOs || h[2] == 0x25)) {
        Error("a Flash header of type " + Hex(h[2]) + " was offered; only applications are taken");
        return kRefuseExitCode;
    }
    if (h.size() == 10 && h[2] == kTypeFlashApp) {
        const std::uint16_t size = static_cast<std::uint16_t>(h[0] | h[1] << 8);
        const std::uint16_t offset = static_cast<std::uint16_t>(h[6] | h[7] << 8);
        const std::uint16_t page = static_cast<std::uint16_t>(h[8] | h[9] << 8);
        const std::uint32_t pages = spec.memory.archive / 0x4000;
        if (offset < kFlashPageStart || offset + size > kFlashPageEnd || page >= pages) {
            Error("a Flash block at page " + std::to_string(page) + " offset " +
                  std::to_string(offset) + " of " + std::to_string(size) +
                  " bytes lies outside the archive");
            return kRefuseExitCode;
        }
        return 0;
    }
    if (h.size() < 13) return 0;
    if (!TakesVersion(model, h[11])) return kRefuseSkipCode; // a newer OS's variable
    const Variable incoming = DecodeVariable(model, h, {});
    for (const Variable& held : memory) {
        // An archived variable is not overwritten from the receive screen.
        if (cmd == CmdVar && !held.backup && held.name == incoming.name &&
            held.type == incoming.type && held.attribute == 3)
            return kRefuseSkipCode;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(h[0] | h[1] << 8);
    if (incoming.attribute == 3 && size > ArchiveFree()) return kRefuseMemoryCode;
    return 0;
}

void VirtualCalculator::Impl::BeginFlashBlock(const std::vector<std::uint8_t>& h) {
    if (IsTi89Family(model)) {
        if (!flashPending) {
            flashApp = DecodeVariable(model, h, {{}});
            flashApp.header = h;
            flashApp.folder.clear();
        }
    } else {
        flashOffset = static_cast<std::uint16_t>(h[6] | h[7] << 8);
        flashPage = static_cast<std::uint16_t>(h[8] | h[9] << 8);
        if (!flashPending) flashApp = Variable{};
    }
    flashPending = true;
    flashBlock = true;
    flow = Flow::Receiving;
}

void VirtualCalculator::Impl::TakeFlashData(const std::vector<std::uint8_t>& data) {
    if (IsTi89Family(model)) {
        flashApp.parts[0].insert(flashApp.parts[0].end(), data.begin(), data.end());
        return; // more blocks follow after a continue, or the end of transmission
    }
    if (flashApp.parts.size() <= flashPage) flashApp.parts.resize(flashPage + 1u);
    std::vector<std::uint8_t>& page = flashApp.parts[flashPage];
    const std::size_t at = flashOffset - kFlashPageStart;
    if (page.size() < at + data.size()) page.resize(at + data.size(), 0xFF);
    std::copy(data.begin(), data.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
    flashBlock = false;
    flow = Flow::Idle;
}

void VirtualCalculator::Impl::StoreFlashApp() {
    flashPending = false;
    flashBlock = false;
    std::string name = flashApp.name;
    if (!IsTi89Family(model) && !flashApp.parts.empty()) name = AppNameInHeader(flashApp.parts[0]);
    if (name.empty()) {
        Error("a Flash application without a name in its header was dropped");
        return;
    }
    Store(FlashAppVariable(model, std::move(name), std::move(flashApp.parts)));
}

bool VirtualCalculator::Impl::Active() const {
    return flow != Flow::Idle || end.Sending() || end.MidByte() || !rx.empty() || silent.Busy() ||
           flashPending;
}

std::uint8_t VirtualCalculator::Impl::Step(std::uint8_t pcDriven) {
    stalled = true;
    stalledPc = pcDriven;
    if (fault == Fault::NeverAnswer) return 3;
    if (cut && !end.Sending() && !end.MidByte()) return 3;
    const CalcClock::time_point now = clock->Now();
    if (TimeOutDue(now)) TimeOut();
    bool moved = pcDriven != lastPc;
    lastPc = pcDriven;
    // Its own transmission starts only while the PC leaves both lines released, never into
    // a byte the PC has begun.
    if (txPending && pcDriven == 3 && flow == Flow::Idle && !end.Sending() && !end.MidByte() &&
        rx.empty()) {
        StartTransmission();
        stalled = false;
    }
    std::uint8_t drive = end.Step(pcDriven);
    if (end.MovedLastStep()) stalled = false;
    auto& in = end.Received();
    while (!in.empty()) {
        const std::uint8_t b = in.front();
        in.pop_front();
        Take(b);
        stalled = false;
    }
    if (moved || !stalled) lastActivity = now;
    return drive;
}

bool VirtualCalculator::Impl::TimeOutDue(CalcClock::time_point now) {
    return timeout.count() != 0 && now - lastActivity >= timeout && Active();
}

void VirtualCalculator::Impl::TimeOut() {
    ++timeOuts;
    silent.Reset();
    stalled = false;
    if (flashPending) {
        // Half an application is no application: nothing of it is kept.
        Error("a Flash application was given up before its end of transmission");
        flashPending = false;
        flashBlock = false;
    } else if (flow == Flow::Receiving) {
        EndReceiving();
    }
    end.Reset();
    rx.clear();
    tx.clear();
    flow = Flow::Idle;
}

void VirtualCalculator::Impl::Take(std::uint8_t byte) {
    rx.push_back(byte);
    if (rx.size() < 4) return;
    const std::size_t length = rx[2] | (rx[3] << 8);
    const std::size_t whole = CarriesData(rx[1]) ? 4 + length + 2 : 4;
    if (rx.size() < whole) return;
    std::vector<std::uint8_t> p;
    p.swap(rx);
    log.push_back({true, p});
    Handle(p);
}

bool VirtualCalculator::Impl::ChecksumRight(const std::vector<std::uint8_t>& p) {
    const std::size_t length = p.size() - 6;
    const std::uint16_t sum = ChecksumOf(p.data() + 4, length);
    const std::uint16_t got = static_cast<std::uint16_t>(p[4 + length] | (p[5 + length] << 8));
    if (sum == got) return true;
    Error("packet " + Hex(p[1]) + ": checksum " + std::to_string(got) + ", the data sums to " +
          std::to_string(sum));
    return false;
}

void VirtualCalculator::Impl::Handle(const std::vector<std::uint8_t>& p) {
    const bool idOk = AcceptedIds(p[0]);
    foreignId = !idOk;
    // A variable header of another model is refused and said below; once it was, the PC's
    // further packets under that ID are the same mistake, not news.
    if (!idOk && !refusedForeign && !(flow == Flow::Idle && p[1] == CmdVar))
        Error("packet " + Hex(p[1]) + " with machine ID " + Hex(p[0]));
    switch (flow) {
    case Flow::Idle:
        return HandleIdle(p);
    case Flow::Receiving:
        return HandleReceiving(p);
    case Flow::ScreenAwaitAck:
        if (p[1] == CmdAck) {
            flow = Flow::Idle;
            return;
        }
        flow = Flow::Idle;
        return HandleIdle(p);
    default:
        return HandleSending(p);
    }
}

void VirtualCalculator::Impl::HandleIdle(const std::vector<std::uint8_t>& p) {
    if (silent.Handle(p, *this)) return;
    switch (p[1]) {
    case CmdVar:
    case CmdRts: {
        if (!ChecksumRight(p)) {
            Send(kCmdErr, nullptr);
            return;
        }
        SendAck();
        if (foreignId) {
            // A variable of another model is not taken, as the real calculator takes none:
            // it is skipped, and said.
            Error("a variable for another model (machine ID " + Hex(p[0]) + "; this " +
                  ModelName(model) + " takes " + Hex(CalcTypeOf(model)) + ") was refused");
            refusedForeign = true;
            const std::vector<std::uint8_t> skip = {2};
            Send(CmdSkip, &skip);
            return;
        }
        if (!refusals.empty()) {
            const std::uint8_t code = refusals.front();
            refusals.pop_front();
            Refuse(code);
            return; // the PC acknowledges a skip; that acknowledge finds it idle
        }
        const std::vector<std::uint8_t> header(p.begin() + 4, p.end() - 2);
        if (const std::uint8_t code = RefusalFor(header, p[1])) {
            Refuse(code);
            return;
        }
        const bool flash = IsTi89Family(model) ? header.size() > 4 && header[4] == kTypeFlashApp
                                               : header.size() == 10 && header[2] == kTypeFlashApp;
        if (flash)
            BeginFlashBlock(header);
        else
            BeginReceiving(header);
        Send(CmdCts, nullptr);
        return;
    }
    case CmdEot:
        if (flashPending) {
            StoreFlashApp();
            SendAck();
            return;
        }
        if (eotAck) SendAck();
        return;
    case CmdScreen:
        SendAck();
        // The colour models' link-port screen shot is not known: nothing follows.
        if (SpecOf(model).screen.colour) return;
        SendDataPacket(screen);
        flow = Flow::ScreenAwaitAck;
        return;
    case CmdAck:
        return; // the acknowledge of a refusal, or a stray one
    default:
        Error("packet " + Hex(p[1]) + " on the receive screen");
        return;
    }
}

void VirtualCalculator::Impl::BeginReceiving(const std::vector<std::uint8_t>& header) {
    incoming = DecodeVariable(model, header, {});
    // A TI-8x backup comes in three parts (a TI-86 one may come in four); the TI-89/92 family
    // sends a backup of a file in one.
    const bool ti8xBackup = incoming.backup && !IsTi89Family(model);
    partsMin = ti8xBackup ? 3 : 1;
    partsMax = incoming.backup ? (model == Model::Ti86 ? 4 : 3) : 1;
    flow = Flow::Receiving;
}

// Puts the variable received into memory, replacing the one of the same folder and name as the
// calculator overwrites it; a variable whose data did not all arrive is dropped.
void VirtualCalculator::Impl::EndReceiving() {
    flow = Flow::Idle;
    if (incoming.parts.size() < partsMin) {
        Error("variable '" + incoming.name + "' ended after " +
              std::to_string(incoming.parts.size()) + " of its " + std::to_string(partsMin) +
              " parts");
        return;
    }
    Store(std::move(incoming));
}

void VirtualCalculator::Impl::Store(Variable v) {
    for (Variable& held : memory) {
        if (held.name == v.name && held.folder == v.folder) {
            held = std::move(v);
            return;
        }
    }
    memory.push_back(std::move(v));
}

void VirtualCalculator::Impl::HandleReceiving(const std::vector<std::uint8_t>& p) {
    switch (p[1]) {
    case CmdAck:
        return; // the PC's acknowledge of the clear-to-send
    case CmdData:
        if (!ChecksumRight(p)) {
            Send(kCmdErr, nullptr);
            return;
        }
        if (flashBlock) {
            TakeFlashData(std::vector<std::uint8_t>(p.begin() + 4, p.end() - 2));
            SendAck();
            return;
        }
        incoming.parts.emplace_back(p.begin() + 4, p.end() - 2);
        SendAck();
        if (incoming.parts.size() >= partsMax) {
            EndReceiving();
        } else if (incoming.backup && incoming.parts.size() >= partsMin) {
            // A TI-86 backup may end after three parts or bring a fourth: it is held from the
            // third on, and a fourth replaces it with all four.
            Store(incoming);
        }
        return;
    case CmdCont:
        if (flashBlock && IsTi89Family(model)) {
            SendAck();
            Send(CmdCts, nullptr);
            return;
        }
        [[fallthrough]];
    default:
        if (flashBlock) {
            // The TI-89/92 family's application ends with the end of transmission.
            flashBlock = false;
            flow = Flow::Idle;
            return HandleIdle(p);
        }
        // The PC has moved on.
        EndReceiving();
        return HandleIdle(p);
    }
}

void VirtualCalculator::Impl::HandleSending(const std::vector<std::uint8_t>& p) {
    const std::uint8_t cmd = p[1];
    if (cmd == CmdEot) {
        // The PC ends the transmission.
        tx.clear();
        flow = Flow::Idle;
        SendAck();
        return;
    }
    if (cmd == CmdVar || cmd == CmdScreen) {
        // The PC has turned to something else: the transmission is given up.
        Error("packet " + Hex(cmd) + " while sending");
        tx.clear();
        flow = Flow::Idle;
        return HandleIdle(p);
    }
    switch (flow) {
    case Flow::SendAwaitAck:
        if (cmd == CmdAck)
            flow = Flow::SendAwaitCts;
        else
            Error("packet " + Hex(cmd) + " for the acknowledge of its header");
        return;
    case Flow::SendAwaitCts:
        if (cmd == CmdCts) {
            SendAck();
            txPart = 0;
            SendDataPacket(tx.front().parts.empty() ? std::vector<std::uint8_t>()
                                                    : tx.front().parts[0]);
            flow = Flow::SendAwaitDataAck;
        } else if (cmd == CmdSkip) {
            SendAck();
            tx.pop_front();
            NextVariable();
        } else if (cmd != CmdAck) {
            Error("packet " + Hex(cmd) + " for the clear-to-send");
        }
        return;
    case Flow::SendAwaitDataAck:
        if (cmd != CmdAck) {
            Error("packet " + Hex(cmd) + " for the acknowledge of its data");
            return;
        }
        if (++txPart < tx.front().parts.size()) {
            SendDataPacket(tx.front().parts[txPart]);
            return;
        }
        if (tx.front().backup || !eotAfterVar) {
            // A backup ends the transmission by itself, as does a requested TI-8x variable.
            eotAfterVar = true;
            tx.clear();
            flow = Flow::Idle;
            return;
        }
        tx.pop_front();
        NextVariable();
        return;
    case Flow::SendAwaitEotAck:
        if (cmd == CmdAck)
            flow = Flow::Idle;
        else
            Error("packet " + Hex(cmd) + " for the acknowledge of its end of transmission");
        return;
    default:
        return;
    }
}

void VirtualCalculator::Impl::StartTransmission() {
    txPending = false;
    tx.swap(txQueue);
    txQueue.clear();
    NextVariable();
}

void VirtualCalculator::Impl::NextVariable() {
    if (tx.empty()) {
        Send(CmdEot, nullptr);
        flow = Flow::SendAwaitEotAck;
        return;
    }
    SendVarHeader(tx.front());
    flow = Flow::SendAwaitAck;
}

void VirtualCalculator::Impl::SendVariableNow(const Variable& v, bool eotAfter) {
    tx.clear();
    tx.push_back(AsSent(model, v));
    eotAfterVar = eotAfter;
    SendVarHeader(tx.front());
    flow = Flow::SendAwaitAck;
}

void VirtualCalculator::Impl::SendAck() {
    Send(CmdAck, nullptr);
}

void VirtualCalculator::Impl::SendVarHeader(const Variable& v) {
    std::vector<std::uint8_t> header = v.header;
    if (fault == Fault::UnsafeName) {
        fault = Fault::None;
        std::uint32_t size = 0;
        const std::size_t sizeBytes = IsTi89Family(model) ? 4 : 2;
        for (std::size_t i = 0; i < sizeBytes && i < header.size(); ++i)
            size |= static_cast<std::uint32_t>(header[i]) << (8 * i);
        const std::string name =
            IsTi89Family(model) ? std::string("..\\../\x01x") : std::string("../\x01/..");
        header = BuildVarHeader(model, size, v.type, name);
    }
    if (fault == Fault::OversizedLength) {
        fault = Fault::None;
        header.resize(300, 0);
    }
    // The header of the oversized data gives its size, as a calculator's header does: the data
    // is too large, not at odds with its header.
    if (fault == Fault::OversizedData && !IsTi89Family(model) && header.size() >= 2)
        header[0] = header[1] = 0xFF;
    Send(CmdVar, &header);
}

void VirtualCalculator::Impl::SendDataPacket(const std::vector<std::uint8_t>& data) {
    if (fault == Fault::OversizedData) {
        fault = Fault::None;
        std::vector<std::uint8_t> big = data;
        big.resize(0xFFFF, 0);
        return Send(CmdData, &big);
    }
    Send(CmdData, &data);
}

void VirtualCalculator::Impl::Send(std::uint8_t cmd, const std::vector<std::uint8_t>* data) {
    std::vector<std::uint8_t> p = {MachineId(model), cmd, 0, 0};
    std::uint16_t length = cmd == CmdAck ? ackLength : 0;
    if (data) length = static_cast<std::uint16_t>(data->size());
    p[2] = static_cast<std::uint8_t>(length & 0xFF);
    p[3] = static_cast<std::uint8_t>(length >> 8);
    if (data) {
        p.insert(p.end(), data->begin(), data->end());
        std::uint16_t sum = ChecksumOf(data->data(), data->size());
        if (cmd == CmdData && fault == Fault::WrongChecksum)
            sum = static_cast<std::uint16_t>(sum + 1);
        p.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        p.push_back(static_cast<std::uint8_t>(sum >> 8));
    }
    if (fault == Fault::Garbage) {
        fault = Fault::None;
        std::uint32_t x = 0x9E3779B9u;
        for (std::uint8_t& b : p) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
    }
    if (cutLeft) {
        if (p.size() > *cutLeft) {
            p.resize(*cutLeft);
            cut = true;
        }
        *cutLeft -= p.size();
    }
    for (std::uint8_t b : p)
        end.Queue(b);
    log.push_back({false, std::move(p)});
}

VirtualCalculator::VirtualCalculator(Model model) : impl_(new Impl(model)) {
    impl_->lastActivity = impl_->clock->Now();
}
VirtualCalculator::~VirtualCalculator() {
    delete impl_;
}

std::uint8_t VirtualCalculator::Step(std::uint8_t pcDriven) {
    return impl_->Step(pcDriven);
}
Model VirtualCalculator::model() const {
    return impl_->model;
}
std::vector<Variable>& VirtualCalculator::Memory() {
    return impl_->memory;
}

void VirtualCalculator::RefuseNext(std::uint8_t rejectionCode, int times) {
    for (int i = 0; i < times; ++i)
        impl_->refusals.push_back(rejectionCode);
}

void VirtualCalculator::SetRefusalLength(int bytes) {
    impl_->refusalLength = bytes < 1 ? 1 : bytes;
}

void VirtualCalculator::SendVariables(std::vector<std::size_t> indexes) {
    Impl& m = *impl_;
    m.txQueue.clear();
    if (indexes.empty()) {
        for (std::size_t i = 0; i < m.memory.size(); ++i)
            indexes.push_back(i);
    }
    for (std::size_t i : indexes) {
        if (i >= m.memory.size()) continue;
        m.txQueue.push_back(AsSent(m.model, m.memory[i]));
        if (m.memory[i].backup) break; // nothing follows a backup
    }
    m.txPending = true;
}

void VirtualCalculator::SendBackup(const Variable& backup) {
    Impl& m = *impl_;
    m.txQueue.clear();
    Variable v = backup;
    v.backup = true;
    m.txQueue.push_back(AsSent(m.model, std::move(v)));
    m.txPending = true;
}

bool VirtualCalculator::Transmitting() const {
    const Impl& m = *impl_;
    return m.txPending || (m.flow != Impl::Flow::Idle && m.flow != Impl::Flow::Receiving &&
                           m.flow != Impl::Flow::ScreenAwaitAck);
}

void VirtualCalculator::SetScreen(std::vector<std::uint8_t> screen) {
    screen.resize(static_cast<std::size_t>(ScreenBytes(impl_->model)), 0);
    impl_->screen = std::move(screen);
}

const std::vector<std::uint8_t>& VirtualCalculator::Screen() const {
    return impl_->screen;
}

void VirtualCalculator::SetEotAcknowledge(bool acknowledge) {
    impl_->eotAck = acknowledge;
}

void VirtualCalculator::SetAckLength(std::uint16_t length) {
    impl_->ackLength = length;
}
void VirtualCalculator::SetTimeout(std::chrono::milliseconds timeout) {
    impl_->timeout = timeout;
}

void VirtualCalculator::SetClock(CalcClock& clock) {
    impl_->clock = &clock;
    impl_->lastActivity = clock.Now();
}

bool VirtualCalculator::WaitForChange(std::uint8_t pcDriven, std::chrono::microseconds max,
                                      int stopFd) {
    Impl& m = *impl_;
    // It moves on at the next access: no sleep.
    if (!m.stalled || pcDriven != m.stalledPc) return true;
    auto sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(max);
    if (m.timeout.count() != 0 && m.Active()) {
        const auto now = m.clock->Now();
        if (m.TimeOutDue(now)) {
            m.TimeOut();
            return true;
        }
        sleep = std::min(sleep, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    m.lastActivity + m.timeout - now));
    }
    m.clock->SleepFor(sleep, stopFd);
    if (m.TimeOutDue(m.clock->Now())) m.TimeOut();
    return true;
}

void VirtualCalculator::SetLatency(unsigned accesses) {
    impl_->end.SetLatency(accesses);
}

SilentLink& VirtualCalculator::Silent() {
    return impl_->silent;
}

void VirtualCalculator::CutAfter(std::size_t bytes) {
    impl_->cutLeft = bytes;
    impl_->cut = false;
}

void VirtualCalculator::InjectFault(Fault fault) {
    impl_->fault = fault;
    impl_->silent.SetEndlessListing(fault == Fault::EndlessListing);
    impl_->silent.SetIdFault(fault == Fault::NoIdList      ? IdFault::NoIdList
                             : fault == Fault::UnsafeId    ? IdFault::UnsafeId
                             : fault == Fault::OversizedId ? IdFault::OversizedId
                                                           : IdFault::None);
    impl_->end.FreezeAfterBits(fault == Fault::StopMidByte ? 4 : -1);
}

const std::vector<VirtualCalculator::Packet>& VirtualCalculator::Log() const {
    return impl_->log;
}
void VirtualCalculator::ClearLog() {
    impl_->log.clear();
}

bool VirtualCalculator::Idle() const {
    const Impl& m = *impl_;
    return !m.Active() && !m.txPending;
}

void VirtualCalculator::EndSession() {
    if (impl_->flashPending) {
        impl_->Error("a Flash application was cut off before its end of transmission");
        impl_->flashPending = false;
        impl_->flashBlock = false;
        impl_->flow = Impl::Flow::Idle;
        return;
    }
    if (impl_->flow == Impl::Flow::Receiving) impl_->EndReceiving();
}

const std::vector<std::string>& VirtualCalculator::ProtocolErrors() const {
    return impl_->errors;
}
int VirtualCalculator::TimeOuts() const {
    return impl_->timeOuts;
}

} // namespace quenbix::vcalc
