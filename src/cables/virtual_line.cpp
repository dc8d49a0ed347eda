// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/virtual_line.h"

#include <algorithm>

#include "link/delay.h"

namespace quenbix {

std::uint8_t LinesToInput(std::uint8_t levels) {
    return static_cast<std::uint8_t>(((levels & 1) ? kLine0In : 0) | ((levels & 2) ? kLine1In : 0));
}

void VirtualLine::Out(std::uint16_t, std::uint8_t value) {
    pcDriven_ = value & 3;
    if (keepWrites_) writes_.push_back(value);
    StepPeer();
}

std::uint8_t VirtualLine::In(std::uint16_t) {
    StepPeer();
    // Like a wire polled fast enough, every state the other end passed through is seen, one
    // change per read and in order, even when it changed several times between two reads.
    if (!pending_.empty() &&
        (lineDelay_.count() == 0 || std::chrono::steady_clock::now() >= heldUntil_)) {
        shownPeer_ = pending_.front();
        pending_.pop_front();
    }
    return LinesToInput(static_cast<std::uint8_t>(pcDriven_ & shownPeer_));
}

bool VirtualLine::WaitForChange(std::chrono::microseconds max, int stopFd) {
    if (!pending_.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (lineDelay_.count() > 0 && now < heldUntil_) {
            SleepUnlessStopped(
                std::min(std::chrono::ceil<std::chrono::microseconds>(heldUntil_ - now), max),
                stopFd);
        }
        return true;
    }
    return peer_ && peer_->WaitForChange(pcDriven_, max, stopFd);
}

void VirtualLine::StepPeer() {
    if (!peer_) return;
    // A held change is still on its way: the other end moves on once the PC could see it.
    if (lineDelay_.count() > 0 && !pending_.empty()) return;
    const auto now = static_cast<std::uint8_t>(peer_->Step(pcDriven_) & 3);
    if (now != peerDriven_) {
        peerDriven_ = now;
        pending_.push_back(now);
        if (lineDelay_.count() > 0) heldUntil_ = std::chrono::steady_clock::now() + lineDelay_;
    }
}

void LineEndpoint::Reset() {
    out_.clear();
    phase_ = Phase::Idle;
    drive_ = 3;
    bitIndex_ = 0;
    shift_ = 0;
    waited_ = 0;
}

void LineEndpoint::Move(Phase next, std::uint8_t drive) {
    phase_ = next;
    drive_ = drive;
    quiet_ = 0;
    moved_ = true;
}

// Waits out the configured latency once a reaction is due; true when it may act now.
bool LineEndpoint::React() {
    if (waited_ < latency_) {
        ++waited_;
        moved_ = true; // the latency counts down by accesses
        return false;
    }
    waited_ = 0;
    return true;
}

std::uint8_t LineEndpoint::Step(std::uint8_t pcDriven) {
    const auto levels = static_cast<std::uint8_t>(pcDriven & drive_ & 3);
    moved_ = levels != lastLevels_;
    if (moved_) {
        lastLevels_ = levels;
        quiet_ = 0;
    } else {
        ++quiet_;
    }
    if (freezeAfter_ == 0) return drive_;

    auto bitDone = [this] {
        if (freezeAfter_ > 0) --freezeAfter_;
        if (++bitIndex_ == 8) bitIndex_ = 0;
    };

    switch (phase_) {
    case Phase::Idle:
        if (!out_.empty()) {
            // Sending: start a bit once both lines are released.
            if (levels == 3 && React()) {
                const bool one = (out_.front() >> bitIndex_) & 1;
                Move(Phase::SendPulled, one ? 2 : 1);
            }
        } else if ((levels == 2 || levels == 1) && React()) {
            // The PC pulls line 0 for a 1 bit, line 1 for a 0 bit; answer with the other line.
            const bool one = levels == 2;
            shift_ = static_cast<std::uint8_t>((shift_ >> 1) | (one ? 0x80 : 0));
            Move(Phase::RecvAnswered, one ? 1 : 2);
        }
        break;
    case Phase::SendPulled:
        if (levels == 0 && React()) Move(Phase::SendReleased, 3);
        break;
    case Phase::SendReleased:
        // The PC has let go of its answer: the bit is done. Nothing changes on the lines, so
        // no latency applies (the next bit waits out its own); waiting here would miss a PC
        // that starts a byte of its own at once.
        if (levels == 3) {
            Move(Phase::Idle, 3);
            bitDone();
            if (bitIndex_ == 0) out_.pop_front();
        }
        break;
    case Phase::RecvAnswered:
        // The sender lets go of its line: only ours is still low.
        if (levels == drive_ && React()) {
            Move(Phase::Idle, 3);
            bitDone();
            if (bitIndex_ == 0) in_.push_back(shift_);
        }
        break;
    }
    return drive_;
}

} // namespace quenbix
