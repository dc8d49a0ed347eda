// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual cable: the two lines modelled in process, with another end plugged in that
// advances on every port access of the PC side. Each side drives each line (1 released,
// 0 pulled low); a line's level is the AND of the two sides.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "link/port.h"

namespace quenbix {

// The other end of the virtual cable.
class LinePeer {
  public:
    virtual ~LinePeer() = default;
    // Called on every port access of the PC side with the PC's driven state (bit 0 line 0,
    // bit 1 line 1); returns the peer's driven state in the same form.
    virtual std::uint8_t Step(std::uint8_t pcDriven) = 0;
    // Called when the PC waits for a change with its lines at pcDriven: sleeps for max at most
    // if this end is known to stay as it is until then, and returns at once when it moves on
    // at the next access. False when it cannot tell (the PC polls on).
    // A sleep ends early when stopFd (unless -1) becomes readable.
    virtual bool WaitForChange(std::uint8_t pcDriven, std::chrono::microseconds max, int stopFd) {
        (void)pcDriven;
        (void)max;
        (void)stopFd;
        return false;
    }
};

class VirtualLine : public PortBackend {
  public:
    explicit VirtualLine(LinePeer* peer, std::string name = "virtual")
        : peer_(peer), name_(std::move(name)) {}

    void Out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t address) override;
    bool Instant() const override { return true; }
    // Returns at once while a change of the other end is still to be shown; otherwise its
    // other end says whether it can sleep.
    bool WaitForChange(std::chrono::microseconds max, int stopFd) override;
    std::string Name() const override { return name_; }

    // Holds each change of the other end that long before a read shows it, and steps the other
    // end no further while one is held, as a slow real link does: the PC's waits sleep through
    // the hold. Zero, the default, shows each change at the next read.
    void SetLineDelay(std::chrono::microseconds hold) { lineDelay_ = hold; }

    std::uint8_t PcDriven() const { return pcDriven_; }
    std::uint8_t PeerDriven() const { return peerDriven_; }
    // Every value the PC side wrote, for tests of the signalling.
    const std::deque<std::uint8_t>& Writes() const { return writes_; }
    void KeepWrites(bool keep) { keepWrites_ = keep; }

  private:
    LinePeer* peer_;
    std::string name_;
    void StepPeer();

    std::uint8_t pcDriven_ = 3;
    std::uint8_t peerDriven_ = 3;      // the other end's state now
    std::uint8_t shownPeer_ = 3;       // the state the PC's last read showed
    std::deque<std::uint8_t> pending_; // states not yet shown, oldest first
    std::chrono::microseconds lineDelay_{0};
    std::chrono::steady_clock::time_point heldUntil_{}; // when a held change may be shown
    bool keepWrites_ = false;
    std::deque<std::uint8_t> writes_;
};

// Input-register value for two line levels (bit 0 line 0, bit 1 line 1).
std::uint8_t LinesToInput(std::uint8_t levels);

// The calculator's end of the handshake: moves bytes over a LinePeer step by step, as the
// calculator's link port does. It sends what is queued and otherwise receives.
class LineEndpoint {
  public:
    // Advances by one PC access; returns this end's driven state.
    std::uint8_t Step(std::uint8_t pcDriven);

    void Queue(std::uint8_t byte) { out_.push_back(byte); }
    bool Sending() const { return !out_.empty(); }
    std::deque<std::uint8_t>& Received() { return in_; }
    std::size_t PendingOut() const { return out_.size(); }

    // Accesses to wait before each reaction, as a slower cable or calculator would.
    void SetLatency(unsigned accesses) { latency_ = accesses; }
    // Stops reacting after this many more bits (a calculator that freezes mid-byte).
    void FreezeAfterBits(long bits) { freezeAfter_ = bits; }
    // Clears any half-moved byte and releases both lines (after a time-out of the calculator).
    void Reset();
    // Accesses since the last line change seen or made by this end.
    unsigned long QuietAccesses() const { return quiet_; }
    // False when the last Step left this end exactly as it was (no reaction, no latency counted
    // down): with the same lines from the PC the next Step does nothing either.
    bool MovedLastStep() const { return moved_; }
    bool MidByte() const { return bitIndex_ != 0 || phase_ != Phase::Idle; }

  private:
    enum class Phase { Idle, SendPulled, SendReleased, RecvAnswered };
    bool React();
    void Move(Phase next, std::uint8_t drive);

    std::deque<std::uint8_t> out_;
    std::deque<std::uint8_t> in_;
    Phase phase_ = Phase::Idle;
    std::uint8_t drive_ = 3;
    int bitIndex_ = 0;
    std::uint8_t shift_ = 0;
    unsigned latency_ = 0;
    unsigned waited_ = 0;
    long freezeAfter_ = -1;
    unsigned long quiet_ = 0;
    std::uint8_t lastLevels_ = 3;
    bool moved_ = true;
};

} // namespace quenbix
