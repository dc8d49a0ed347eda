// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded wait for the calculator's answers to the PC's requests: when no byte moves for the
// given time the transfer is stopped, so that a request nobody answers ends with a message
// instead of waiting until Stop. Time spent at the user's questions does not count.
#pragma once

#include <algorithm>
#include <chrono>

#include "link/host.h"
#include "link/wire.h"

namespace quenbix {

struct LinkState;

class AnswerWait : public LinkHost, public ByteObserver {
  public:
    AnswerWait(LinkState& s, LinkHost& inner, std::chrono::milliseconds limit);
    ~AnswerWait() override;
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;

    bool TimedOut() const { return timedOut_; }
    // Starts the count again, as if a byte had just moved (at the start of a request).
    void Touch() { last_ = std::chrono::steady_clock::now(); }
    // Times the request out once it has lasted this long in all, bytes moving or not; 0 (the
    // start) for no such bound.
    void SetWholeLimit(std::chrono::milliseconds whole);
    std::chrono::milliseconds limit() const { return limit_; }
    // Ends the request because its answer was refused (the message is already said): the
    // transfer stops, and the request fails rather than counting as stopped or unanswered.
    void GiveUp();
    bool GaveUp() const { return gaveUp_; }
    // An error was said while waiting (an answer out of turn, a damaged part): a transfer that
    // then ended failed, rather than being stopped by the user.
    bool ErrorSaid() const { return errorSaid_; }

    void SetStatus(std::string_view text) override { inner_.SetStatus(text); }
    void SetModelLabel(std::string_view text) override { inner_.SetModelLabel(text); }
    MsgAnswer MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                         MsgIcon icon) override;
    PromptResult PromptSaveName(const SavePrompt& prompt, std::string& name,
                                long& errorCode) override;
    void PumpEvents() override;
    // Often enough to end a wait soon after its limit, never less often than the host asks.
    std::chrono::milliseconds PumpInterval() const override {
        return std::min(inner_.PumpInterval(), std::chrono::milliseconds{50});
    }
    ScreenDelivery DeliverScreen(const ScreenBitmap& bitmap) override {
        return inner_.DeliverScreen(bitmap);
    }
    void FileSaved(const std::string& path) override { inner_.FileSaved(path); }
    void VariableRefused(std::string_view name, int code) override {
        inner_.VariableRefused(name, code);
    }
    void RepaintMeter(const Meter& meter) override { inner_.RepaintMeter(meter); }

    void ByteSent(std::uint8_t value) override;
    void ByteReceived(std::uint8_t value) override;

  private:
    LinkState& s_;
    LinkHost& inner_;
    ByteObserver* previous_;
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::time_point::max();
    bool timedOut_ = false;
    bool gaveUp_ = false;
    bool errorSaid_ = false;
};

} // namespace quenbix
