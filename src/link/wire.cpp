// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/wire.h"

#include <algorithm>

#include "link/byte_cable.h"
#include "link/delay.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/port.h"

namespace quenbix {
namespace {

// A wait that ends at its first read costs tens of nanoseconds on a fast cable: the clock is
// looked at (through CheckAbort) once in this many of them, not on every one.
constexpr std::uint32_t kWaitsPerCheck = 256;

bool StopRequested(const LinkState& s) {
    return s.StopRequest && s.StopRequest->load(std::memory_order_relaxed);
}

// At the start of every wait: a wait that never loops must still see a stop at once and keep
// the events flowing. True when stopped.
bool StoppedBeforeWait(LinkState& s, LinkHost& host) {
    if (StopRequested(s) || ++s.WaitsSinceCheck >= kWaitsPerCheck) return CheckAbort(s, host);
    return false;
}

// How long a read or write of a byte cable waits before the stop flag is looked at again.
constexpr auto kByteSlice = std::chrono::milliseconds{5};

// How long SendByte waits, after its last bit, for the receiver to let go of its acknowledge.
// A calculator lets go within microseconds; the limit is far above the report interval of a
// polled adapter (1 to 16 ms), so a late but visible release is still seen.
constexpr auto kReleaseWait = std::chrono::milliseconds{100};

// Reads the input lines until keepWaiting(lines) is false, calling CheckAbort on every
// repetition. Returns the masked value that ended the wait, or -1 when stopped.
template <class KeepWaiting> int WaitLines(LinkState& s, LinkHost& host, KeepWaiting keepWaiting) {
    if (StoppedBeforeWait(s, host)) return -1;
    int lines = PortIn(s, s.InPort) & kLinesMask;
    if (!keepWaiting(lines)) {
        ++s.LineEvents;
        return lines;
    }
    PollBackoff backoff(s.Port != nullptr && s.Port->Instant(), s.Port, s.StopFd);
    do {
        if (CheckAbort(s, host)) return -1;
        const int now = PortIn(s, s.InPort) & kLinesMask;
        backoff.AfterPoll(now != lines, s.PumpMsg + host.PumpInterval());
        lines = now;
    } while (keepWaiting(lines));
    ++s.LineEvents;
    return lines;
}

// A byte cable that failed for good ends the transfer with its text.
void EndOnCableFailure(LinkState& s, LinkHost& host) {
    if (s.Transferring) {
        s.Transferring = 0;
        host.SetStatus(s.Bytes->FailureText());
    }
}

// Waits after the last bit of a byte until the receiver has let go of its acknowledge, seen as
// the lines leaving ack (the acknowledge alone) and both-low (our own release not seen yet).
// On a polled cable the calculator can let go and pull a line for its reply's first bit
// between two reads: a pull of the other line shows it at once; a pull of the same line looks
// like the acknowledge held, and after kReleaseWait the state is left to GetByte, which takes
// it for that first bit. Returns false when stopped.
bool WaitForRelease(LinkState& s, LinkHost& host, int ack) {
    if (StoppedBeforeWait(s, host)) return false;
    int lines = PortIn(s, s.InPort) & kLinesMask;
    // Let go already at the first read (as nearly always): no clock is read.
    if (lines != ack && lines != 0) return true;
    PollBackoff backoff(s.Port != nullptr && s.Port->Instant(), s.Port, s.StopFd);
    const auto end = std::chrono::steady_clock::now() + kReleaseWait;
    while (lines == ack || lines == 0) {
        if (CheckAbort(s, host)) return false;
        if (std::chrono::steady_clock::now() >= end) break;
        const int now = PortIn(s, s.InPort) & kLinesMask;
        backoff.AfterPoll(now != lines, std::min(end, s.PumpMsg + host.PumpInterval()));
        lines = now;
    }
    return true;
}

// A byte cable does the handshake itself. Lines inversion is a matter of the two lines, which
// such a cable keeps to itself, so InvertLines does not apply. Up to the cable's MaxWrite bytes
// go in one write; a write begins only when no stop has come, as every wait does.
std::size_t SendWholeBytes(LinkState& s, LinkHost& host, const std::uint8_t* data,
                           std::size_t count) {
    // Bytes that go at once never wait: the stop request is tested here as at every wait.
    if (count == 0 || !s.Transferring || StoppedBeforeWait(s, host)) return 0;
    const std::size_t chunk = std::clamp<std::size_t>(s.Bytes->MaxWrite(), 1, count);
    std::size_t put = 0;
    for (;;) {
        const int n = s.Bytes->Write(data, chunk, kByteSlice);
        if (n > 0) {
            put = std::min(static_cast<std::size_t>(n), chunk);
            break;
        }
        if (n < 0) {
            EndOnCableFailure(s, host);
            return 0;
        }
        if (CheckAbort(s, host)) return 0;
    }
    s.LineEvents += static_cast<std::uint32_t>(put);
    if (s.Observer) {
        for (std::size_t i = 0; i < put; ++i)
            s.Observer->ByteSent(data[i]);
    }
    return put;
}

std::uint8_t GetWholeByte(LinkState& s, LinkHost& host) {
    if (!s.Transferring || StoppedBeforeWait(s, host)) return 0xFF;
    std::uint8_t byte = 0;
    for (;;) {
        const int got = s.Bytes->Read(&byte, 1, kByteSlice);
        if (got == 1) break;
        if (got < 0) {
            EndOnCableFailure(s, host);
            return 0xFF;
        }
        if (CheckAbort(s, host)) return 0xFF;
    }
    ++s.LineEvents;
    if (s.Observer) s.Observer->ByteReceived(byte);
    return byte;
}

} // namespace

bool CheckAbort(LinkState& s, LinkHost& host) {
    s.WaitsSinceCheck = 0;
    // A stop asked for from outside reaches the host first, which stops as its Stop does.
    const bool requested = StopRequested(s) && s.Transferring;
    const auto now = std::chrono::steady_clock::now();
    if (requested || now - s.PumpMsg >= host.PumpInterval()) {
        s.PumpMsg = now;
        host.PumpEvents();
        if (requested && s.Transferring) StopTransfer(s);
        // A cable that is gone for good cannot answer any more: end the transfer with its text.
        if (s.Transferring && s.Port && s.Port->Failed()) {
            s.Transferring = 0;
            host.SetStatus(s.Port->FailureText());
        }
        if (s.Transferring && s.Bytes && s.Bytes->Failed()) EndOnCableFailure(s, host);
    }
    return !s.Transferring;
}

std::size_t SendSome(LinkState& s, LinkHost& host, const std::uint8_t* data, std::size_t count) {
    if (s.Bytes) return SendWholeBytes(s, host, data, count);
    if (count == 0) return 0;
    SendByte(s, host, data[0]);
    return s.Transferring ? 1 : 0;
}

void SendByte(LinkState& s, LinkHost& host, std::uint8_t value) {
    if (s.Bytes) {
        SendWholeBytes(s, host, &value, 1);
        return;
    }
    if (s.Transferring) {
        const std::uint8_t original = value;
        if (s.InvertLines) value = static_cast<std::uint8_t>(~value);
        PortOut(s, s.OutPort, 3);
        bool stopped = false;
        std::uint8_t sentLast = 0;
        for (int bit = 0; bit < 8 && !stopped; ++bit) {
            // Both lines released: the receiver is ready for the next bit.
            if (WaitLines(s, host, [](int l) { return l != 0x30; }) < 0) {
                stopped = true;
                break;
            }
            PortOut(s, s.OutPort, (value & 1) ? 2 : 1);
            // The pull is seen, then the receiver answers by pulling the other line.
            if (WaitLines(s, host, [](int l) { return l == 0x30; }) < 0 ||
                WaitLines(s, host, [](int l) { return l != 0; }) < 0) {
                stopped = true;
                break;
            }
            PortOut(s, s.OutPort, 3);
            DelayIterations(s.Speed);
            sentLast = value;
            value = static_cast<std::uint8_t>(value >> 1);
        }
        // Wait for the receiver to let go of its acknowledge of the last bit, so that a
        // reply read at once does not take that late release for its first bit. sentLast holds
        // the last bit at bit 0: a 1 bit was answered on line 1 (reads 0x20), a 0 on line 0.
        const int ack = (sentLast & 1) ? 0x20 : 0x10;
        if (!stopped && WaitForRelease(s, host, ack)) {
            DelayIterations(s.Speed / 2u);
            if (s.Observer) s.Observer->ByteSent(original);
        }
    }
    PortOut(s, s.OutPort, 3);
}

std::uint8_t GetByte(LinkState& s, LinkHost& host) {
    if (s.Bytes) return GetWholeByte(s, host);
    std::uint8_t byte = 0;
    if (!s.Transferring) {
        PortOut(s, s.OutPort, 3);
        return 0xFF;
    }
    for (int bit = 0; bit < 8; ++bit) {
        // The sender pulls a line: line 0 for a 1 bit, line 1 for a 0 bit.
        const int v = WaitLines(s, host, [](int l) { return l == 0x30; });
        if (v < 0) {
            PortOut(s, s.OutPort, 3);
            return 0xFF;
        }
        if (v == 0x10) {
            PortOut(s, s.OutPort, 1);
            byte = static_cast<std::uint8_t>((byte >> 1) | 0x80);
        } else {
            PortOut(s, s.OutPort, 2);
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
        if (WaitLines(s, host, [v](int l) { return l == v; }) < 0 ||
            WaitLines(s, host, [](int l) { return l == 0; }) < 0) {
            PortOut(s, s.OutPort, 3);
            return 0xFF;
        }
        PortOut(s, s.OutPort, 3);
        for (std::uint16_t count = 0; count < s.Speed; ++count) {
            if ((PortIn(s, s.InPort) & kLinesMask) == 0x30) break;
        }
    }
    PortOut(s, s.OutPort, 3);
    DelayIterations(s.Speed / 2u);
    if (s.InvertLines) byte = static_cast<std::uint8_t>(~byte);
    if (s.Observer) s.Observer->ByteReceived(byte);
    return byte;
}

} // namespace quenbix
