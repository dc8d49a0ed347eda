// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's end of a direct USB conversation: the buffer size agreed with the calculator, and
// virtual packets sent and received over the raw packets of a UsbPipe, each raw data packet
// acknowledged. Every wait is bounded and looks at the stop flag every few milliseconds; a
// failure leaves one message that says what was awaited.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dusb/raw_packet.h"
#include "dusb/virtual_packet.h"

namespace quenbix {
struct LinkState;
class LinkHost;
class UsbPipe;
} // namespace quenbix

namespace quenbix::dusb {

enum class Outcome {
    Done,
    Stopped,    // the user stopped
    NoAnswer,   // nothing within the bounded wait
    Unplugged,  // the calculator went away
    Protocol,   // a packet that breaks the protocol: too large, a wrong type, damaged
    CalcError,  // the calculator answered with an error code
    PipeFailed, // the cable reported another failure
};

// What an error code of the calculator means: "out of memory", "invalid name".
std::string CalcErrorText(std::uint16_t code);

class Session {
  public:
    // answerWait bounds every wait for the calculator; a delay packet lengthens the wait in
    // progress (up to kLongestDelay).
    Session(UsbPipe& pipe, LinkState& s, LinkHost& host,
            std::chrono::milliseconds answerWait = std::chrono::milliseconds{4000});

    static constexpr std::chrono::milliseconds kLongestDelay{30000};
    // A session whose waits are shorter (tests); the longest delay stays as it is otherwise.
    void SetLongestDelay(std::chrono::milliseconds d) { longestDelay_ = d; }
    // Ends every wait once the session has lasted this long in all, delays or not (a question
    // on the side that must never hold up what comes after it); 0 for no such bound.
    void SetWholeLimit(std::chrono::milliseconds whole);
    // The most data bytes a virtual packet from the calculator may announce: more than any
    // variable or screen a calculator holds; a larger one is refused before anything is kept.
    static constexpr std::uint32_t kLargestVirtual = 16u << 20;

    // Agrees on the buffer size: the PC's request (offer), the calculator's allocation.
    bool Negotiate(std::uint32_t offer = kPcBufferSize);
    // Sends a virtual packet in raw packets of at most the agreed size, each acknowledged.
    bool Send(VirtualType type, const std::vector<std::uint8_t>& data);
    // The calculator's next virtual packet; its delay packets are taken and waited past, its
    // error packet ends in CalcError. awaited names what the PC waits for, for the messages.
    bool Receive(VirtualPacket& out, const std::string& awaited);
    // As Receive, and any other type than expected is a protocol failure.
    bool Expect(VirtualType type, VirtualPacket& out, const std::string& awaited);

    Outcome outcome() const { return outcome_; }
    const std::string& message() const { return message_; }
    std::uint16_t calcError() const { return calcError_; }
    std::uint32_t bufferSize() const { return bufferSize_; }
    // Called with each raw packet's bytes as it goes out (true) or comes in (false).
    void SetTrace(std::function<void(bool out, const std::vector<std::uint8_t>&)> trace) {
        trace_ = std::move(trace);
    }
    // Called with the bytes of a variable's contents received so far (for progress).
    void SetProgress(std::function<void(std::size_t done, std::size_t whole)> progress) {
        progress_ = std::move(progress);
    }
    // Sets the failure itself (an answer the operation cannot use).
    bool Fail(Outcome outcome, std::string message);
    // A failure of the calculator's answer: names what came and what was awaited.
    bool Unexpected(const VirtualPacket& got, const std::string& awaited);

  private:
    bool SendRaw(const std::vector<std::uint8_t>& frame, const std::string& what);
    // The next raw packet within the wait (a delay makes it longer).
    bool ReceiveRaw(RawPacket& out, const std::string& awaited);
    bool AwaitAcknowledgement(const std::string& what);
    // The whole bound passed while awaited was awaited.
    bool FailWhole(const std::string& awaited);

    UsbPipe& pipe_;
    LinkState& s_;
    LinkHost& host_;
    std::chrono::milliseconds answerWait_;
    std::chrono::milliseconds longestDelay_ = kLongestDelay;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point latest_ = std::chrono::steady_clock::time_point::max();
    // The whole bound: latest_ never lies past it.
    std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::time_point::max();
    std::chrono::milliseconds whole_{0};
    RawFramer framer_;
    std::uint32_t bufferSize_ = kRawHeaderSize; // nothing agreed yet: only tiny packets
    bool agreed_ = false;
    Outcome outcome_ = Outcome::Done;
    std::string message_;
    std::uint16_t calcError_ = 0;
    std::vector<std::uint8_t> in_;
    std::function<void(bool, const std::vector<std::uint8_t>&)> trace_;
    std::function<void(std::size_t, std::size_t)> progress_;
};

} // namespace quenbix::dusb
