// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/answer_wait.h"

#include "link/link_state.h"

namespace quenbix {

AnswerWait::AnswerWait(LinkState& s, LinkHost& inner, std::chrono::milliseconds limit)
    : s_(s), inner_(inner), previous_(s.Observer), limit_(limit) {
    s_.Observer = this;
    Touch();
}

AnswerWait::~AnswerWait() {
    s_.Observer = previous_;
}

MsgAnswer AnswerWait::MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                                 MsgIcon icon) {
    const MsgAnswer a = inner_.MessageBox(title, text, buttons, icon);
    if (title == "Error" && buttons == MsgButtons::Ok) errorSaid_ = true;
    Touch();
    return a;
}

PromptResult AnswerWait::PromptSaveName(const SavePrompt& prompt, std::string& name,
                                        long& errorCode) {
    const PromptResult r = inner_.PromptSaveName(prompt, name, errorCode);
    Touch();
    return r;
}

void AnswerWait::SetWholeLimit(std::chrono::milliseconds whole) {
    end_ = whole.count() > 0 ? std::chrono::steady_clock::now() + whole
                             : std::chrono::steady_clock::time_point::max();
}

void AnswerWait::PumpEvents() {
    inner_.PumpEvents();
    const auto now = std::chrono::steady_clock::now();
    if (s_.Transferring && !timedOut_ && (now - last_ > limit_ || now > end_)) {
        timedOut_ = true;
        StopTransfer(s_);
    }
}

void AnswerWait::GiveUp() {
    gaveUp_ = true;
    StopTransfer(s_);
}

void AnswerWait::ByteSent(std::uint8_t value) {
    Touch();
    if (previous_) previous_->ByteSent(value);
}

void AnswerWait::ByteReceived(std::uint8_t value) {
    Touch();
    if (previous_) previous_->ByteReceived(value);
}

} // namespace quenbix
