// SPDX-License-Identifier: GPL-3.0-or-later
#include "dusb/session.h"

#include <algorithm>
#include <cstdio>

#include "link/host.h"
#include "link/link_state.h"
#include "link/usb_pipe.h"
#include "link/wire.h"

namespace quenbix::dusb {
namespace {

// The longest one bulk IN transfer waits before the stop flag is looked at again.
constexpr std::chrono::milliseconds kLongestSlice{20};
// What one bulk IN transfer asks for: more than the largest raw packet, a whole number of
// 64-byte USB packets.
constexpr std::size_t kReadSize = 4096;

std::string Seconds(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

// "a data acknowledgement", "an end of transmission".
std::string A(const std::string& what) {
    const bool vowel = !what.empty() && std::string("aeiou").find(what[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + what;
}

} // namespace

std::string CalcErrorText(std::uint16_t code) {
    switch (code) {
    case 0x0004:
        return "invalid argument or name";
    case 0x0006:
        return "the application cannot be deleted";
    case 0x0008:
        return "transmission error or command not accepted";
    case 0x0009:
        return "not accepted in boot mode";
    case 0x000C:
        return "out of memory";
    case 0x000D:
        return "invalid folder name";
    case 0x000E:
        return "invalid name";
    case 0x0011:
        return "busy";
    case 0x0012:
        return "the variable is locked or archived and cannot be overwritten";
    case 0x001C:
        return "ping value too small";
    case 0x001D:
        return "ping value too large";
    case 0x0022:
        return "invalid parameter or data";
    case 0x0029:
        return "remote control refused";
    case 0x002B:
        return "battery low";
    case 0x0034:
        return "busy: not at the home screen";
    default:
        break;
    }
    return "unknown error";
}

Session::Session(UsbPipe& pipe, LinkState& s, LinkHost& host, std::chrono::milliseconds answerWait)
    : pipe_(pipe), s_(s), host_(host), answerWait_(answerWait), in_(kReadSize) {}

bool Session::Fail(Outcome outcome, std::string message) {
    if (outcome_ == Outcome::Done) {
        outcome_ = outcome;
        message_ = std::move(message);
    }
    return false;
}

bool Session::Unexpected(const VirtualPacket& got, const std::string& awaited) {
    return Fail(Outcome::Protocol, "The calculator sent " + A(VirtualTypeText(got.type)) + " (" +
                                       std::to_string(got.data.size()) +
                                       " bytes) while Quenbix awaited " + awaited + ".");
}

bool Session::SendRaw(const std::vector<std::uint8_t>& frame, const std::string& what) {
    if (outcome_ != Outcome::Done) return false;
    if (CheckAbort(s_, host_)) return Fail(Outcome::Stopped, "Stopped.");
    if (trace_) trace_(true, frame);
    switch (pipe_.Send(frame.data(), frame.size(), answerWait_)) {
    case PipeResult::Ok:
        return true;
    case PipeResult::Timeout:
        return Fail(Outcome::NoAnswer, "The calculator did not take the " + what + " within " +
                                           Seconds(answerWait_) +
                                           ". Check that it is on and not busy.");
    case PipeResult::Unplugged:
        return Fail(Outcome::Unplugged, pipe_.FailureText() + " (while sending the " + what +
                                            "). Plug it in again and start again.");
    case PipeResult::Failed:
        break;
    }
    return Fail(Outcome::PipeFailed, pipe_.FailureText() + " (while sending the " + what + ").");
}

bool Session::ReceiveRaw(RawPacket& out, const std::string& awaited) {
    // Before a size is agreed, the largest any calculator announces.
    const std::uint32_t limit = agreed_ ? bufferSize_ : kLargestRawData;
    for (;;) {
        if (outcome_ != Outcome::Done) return false;
        std::string error;
        switch (framer_.Next(limit, out, error)) {
        case RawFramer::Status::Packet:
            if (trace_) {
                std::vector<std::uint8_t> frame =
                    EncodeRaw(static_cast<RawType>(out.type), out.data);
                trace_(false, frame);
            }
            deadline_ = std::min(std::chrono::steady_clock::now() + answerWait_, latest_);
            return true;
        case RawFramer::Status::Error:
            framer_.Clear();
            return Fail(Outcome::Protocol, "The calculator sent " + A(error) +
                                               " while Quenbix awaited " + awaited + ".");
        case RawFramer::Status::NeedMore:
            break;
        }
        if (CheckAbort(s_, host_)) return Fail(Outcome::Stopped, "Stopped.");
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) {
            if (now >= end_) return FailWhole(awaited);
            if (now >= latest_) {
                return Fail(Outcome::NoAnswer, "The calculator kept asking for more time and "
                                               "sent nothing else: Quenbix awaited " +
                                                   awaited + ". Turn it off and on again.");
            }
            return Fail(Outcome::NoAnswer,
                        "No answer from the calculator within " + Seconds(answerWait_) +
                            ": Quenbix awaited " + awaited +
                            ". Check that the calculator is on, at its home screen, and plugged "
                            "in.");
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
        const auto slice = std::clamp(std::min(left, host_.PumpInterval()),
                                      std::chrono::milliseconds{1}, kLongestSlice);
        std::size_t got = 0;
        const PipeResult r = pipe_.Receive(in_.data(), in_.size(), got, slice);
        framer_.Feed(in_.data(), std::min(got, in_.size()));
        if (got > 0) deadline_ = std::min(std::chrono::steady_clock::now() + answerWait_, latest_);
        if (r == PipeResult::Unplugged) {
            return Fail(Outcome::Unplugged, pipe_.FailureText() + " (while Quenbix awaited " +
                                                awaited + "). Plug it in again and start again.");
        }
        if (r == PipeResult::Failed) {
            return Fail(Outcome::PipeFailed,
                        pipe_.FailureText() + " (while Quenbix awaited " + awaited + ").");
        }
    }
}

bool Session::AwaitAcknowledgement(const std::string& what) {
    const std::string awaited = "the acknowledgement of the " + what;
    RawPacket p;
    if (!ReceiveRaw(p, awaited)) return false;
    if (p.type != static_cast<std::uint8_t>(RawType::DataAcknowledgement)) {
        return Fail(Outcome::Protocol, "The calculator sent " + A(RawTypeText(p.type)) +
                                           " while Quenbix awaited " + awaited + ".");
    }
    if (p.data.size() != 2 || p.data[0] != 0xE0 || p.data[1] != 0x00) {
        return Fail(Outcome::Protocol, "The calculator's acknowledgement of the " + what +
                                           " is not E0 00: it did not take it.");
    }
    return true;
}

bool Session::Negotiate(std::uint32_t offer) {
    agreed_ = false;
    framer_.Clear();
    deadline_ = std::min(std::chrono::steady_clock::now() + answerWait_, end_);
    if (!SendRaw(EncodeBufferSize(RawType::BufferSizeRequest, offer), "buffer size request"))
        return false;
    RawPacket p;
    const std::string awaited = "the buffer size allocation";
    if (!ReceiveRaw(p, awaited)) return false;
    if (p.type != static_cast<std::uint8_t>(RawType::BufferSizeAllocation) || p.data.size() != 4) {
        return Fail(Outcome::Protocol, "The calculator sent " + A(RawTypeText(p.type)) + " of " +
                                           std::to_string(p.data.size()) +
                                           " bytes while Quenbix awaited " + awaited + ".");
    }
    const std::uint32_t size = ReadBe32(p.data.data());
    // The header of a virtual packet must fit in one raw packet at least.
    if (size < kVirtualHeaderSize || size > offer) {
        return Fail(Outcome::Protocol, "The calculator allocated a buffer of " +
                                           std::to_string(size) + " bytes; it must be from " +
                                           std::to_string(kVirtualHeaderSize) + " to the " +
                                           std::to_string(offer) + " offered.");
    }
    bufferSize_ = size;
    agreed_ = true;
    return true;
}

bool Session::Send(VirtualType type, const std::vector<std::uint8_t>& data) {
    if (!agreed_) return Fail(Outcome::Protocol, "No buffer size was agreed before sending.");
    const std::string what = VirtualTypeText(static_cast<std::uint16_t>(type));
    const auto frames =
        SplitVirtual(static_cast<std::uint16_t>(type), data, std::min(bufferSize_, kPcSendLimit));
    std::size_t done = 0;
    for (const auto& frame : frames) {
        deadline_ = std::min(std::chrono::steady_clock::now() + answerWait_, end_);
        if (!SendRaw(frame, what) || !AwaitAcknowledgement(what)) return false;
        done += frame.size() - kRawHeaderSize;
        if (progress_ && type == VirtualType::VariableContents)
            progress_(done - std::min(done, kVirtualHeaderSize), data.size());
    }
    return true;
}

bool Session::FailWhole(const std::string& awaited) {
    return Fail(Outcome::NoAnswer, "No whole answer from the calculator within the " +
                                       Seconds(whole_) + " the request may take: Quenbix awaited " +
                                       awaited + ".");
}

void Session::SetWholeLimit(std::chrono::milliseconds whole) {
    whole_ = whole;
    end_ = whole.count() > 0 ? std::chrono::steady_clock::now() + whole
                             : std::chrono::steady_clock::time_point::max();
    latest_ = end_;
}

bool Session::Receive(VirtualPacket& out, const std::string& awaited) {
    deadline_ = std::min(std::chrono::steady_clock::now() + answerWait_, end_);
    // However often the calculator asks for more time, the wait has an end.
    latest_ = std::min(deadline_ + longestDelay_, end_);
    struct Unbound {
        std::chrono::steady_clock::time_point& latest;
        std::chrono::steady_clock::time_point end;
        ~Unbound() { latest = end; }
    } unbound{latest_, end_};
    VirtualAssembler assembler(kLargestVirtual);
    for (;;) {
        RawPacket p;
        if (!ReceiveRaw(p, awaited)) return false;
        switch (static_cast<RawType>(p.type)) {
        case RawType::VirtualData:
        case RawType::VirtualDataLast:
            break;
        case RawType::BufferSizeRequest: {
            // The calculator may ask for a new size inside an exchange: the smaller of its
            // request and the PC's own wins.
            if (p.data.size() != 4)
                return Fail(Outcome::Protocol, "The calculator sent a buffer size request of " +
                                                   std::to_string(p.data.size()) + " bytes.");
            const std::uint32_t size = std::clamp<std::uint32_t>(ReadBe32(p.data.data()),
                                                                 kVirtualHeaderSize, kPcBufferSize);
            if (!SendRaw(EncodeBufferSize(RawType::BufferSizeAllocation, size),
                         "buffer size allocation"))
                return false;
            bufferSize_ = size;
            continue;
        }
        default:
            return Fail(Outcome::Protocol, "The calculator sent " + A(RawTypeText(p.type)) +
                                               " while Quenbix awaited " + awaited + ".");
        }
        const bool last = p.type == static_cast<std::uint8_t>(RawType::VirtualDataLast);
        VirtualPacket packet;
        std::string error;
        const auto status = assembler.Add(p.data, last, packet, error);
        if (status == VirtualAssembler::Status::Error) {
            return Fail(Outcome::Protocol, "The calculator sent " + A(error) +
                                               " while Quenbix awaited " + awaited + ".");
        }
        if (!SendRaw(EncodeAcknowledgement(), "acknowledgement")) return false;
        if (status == VirtualAssembler::Status::NeedMore) {
            if (progress_ && assembler.Received() > kVirtualHeaderSize + 1024)
                progress_(assembler.Received() - kVirtualHeaderSize, 0);
            continue;
        }
        if (packet.type == static_cast<std::uint16_t>(VirtualType::Delay)) {
            if (std::chrono::steady_clock::now() >= end_) return FailWhole(awaited);
            if (std::chrono::steady_clock::now() >= latest_) {
                return Fail(Outcome::NoAnswer, "The calculator kept asking for more time and "
                                               "sent nothing else: Quenbix awaited " +
                                                   awaited + ". Turn it off and on again.");
            }
            // The calculator needs more time: wait that much longer, within reason.
            std::chrono::milliseconds extra = answerWait_;
            if (packet.data.size() == 4)
                extra = std::chrono::milliseconds{ReadBe32(packet.data.data())};
            deadline_ =
                std::min(std::chrono::steady_clock::now() +
                             std::clamp(extra, answerWait_, std::max(answerWait_, longestDelay_)),
                         end_);
            continue;
        }
        if (packet.type == static_cast<std::uint16_t>(VirtualType::Error)) {
            calcError_ = packet.data.size() >= 2 ? ReadBe16(packet.data.data()) : 0;
            char code[8];
            std::snprintf(code, sizeof code, "%04X", calcError_);
            return Fail(Outcome::CalcError, "The calculator refused (error " + std::string(code) +
                                                ", " + CalcErrorText(calcError_) +
                                                ") while Quenbix awaited " + awaited + ".");
        }
        out = std::move(packet);
        return true;
    }
}

bool Session::Expect(VirtualType type, VirtualPacket& out, const std::string& awaited) {
    if (!Receive(out, awaited)) return false;
    if (out.type != static_cast<std::uint16_t>(type)) return Unexpected(out, awaited);
    return true;
}

} // namespace quenbix::dusb
