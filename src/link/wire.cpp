#include "link/wire.h"

#include "link/delay.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/port.h"

namespace quenbix {
namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds{4};

// Reads the input lines until keepWaiting(lines) is false, calling CheckAbort on every
// repetition. Returns the masked value that ended the wait, or -1 when stopped.
template <class KeepWaiting> int WaitLines(LinkState& s, LinkHost& host, KeepWaiting keepWaiting) {
    PollBackoff backoff(s.Port != nullptr && s.Port->Instant());
    int lines = PortIn(s, s.InPort) & kLinesMask;
    while (keepWaiting(lines)) {
        if (CheckAbort(s, host)) return -1;
        const int now = PortIn(s, s.InPort) & kLinesMask;
        backoff.AfterPoll(now != lines);
        lines = now;
    }
    return lines;
}

} // namespace

bool CheckAbort(LinkState& s, LinkHost& host) {
    const auto now = std::chrono::steady_clock::now();
    if (now - s.PumpMsg >= kPumpInterval) {
        s.PumpMsg = now;
        host.PumpEvents();
        // A cable that is gone for good cannot answer any more: end the transfer with its text.
        if (s.Transferring && s.Port && s.Port->Failed()) {
            s.Transferring = 0;
            host.SetStatus(s.Port->FailureText());
        }
    }
    return !s.Transferring;
}

void SendByte(LinkState& s, LinkHost& host, std::uint8_t value) {
    if (s.Transferring) {
        const std::uint8_t original = value;
        if (s.InvertLines) value = static_cast<std::uint8_t>(~value);
        PortOut(s, s.OutPort, 3);
        bool stopped = false;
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
            value = static_cast<std::uint8_t>(value >> 1);
        }
        // Wait for the receiver to let go of its acknowledge of the last bit, so that a
        // reply read at once does not take that late release for its first bit.
        if (!stopped && WaitLines(s, host, [](int l) { return l != 0x30; }) >= 0) {
            DelayIterations(s.Speed / 2u);
            if (s.Observer) s.Observer->ByteSent(original);
        }
    }
    PortOut(s, s.OutPort, 3);
}

std::uint8_t GetByte(LinkState& s, LinkHost& host) {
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
