// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scripted_host.h"

namespace quenbix::test {

void ScriptedHost::SetStatus(std::string_view text) {
    statuses.emplace_back(text);
    if (onStatus) onStatus(statuses.back());
}

MsgAnswer ScriptedHost::MessageBox(std::string_view title, std::string_view text,
                                   MsgButtons buttons, MsgIcon icon) {
    messages.push_back({std::string(title), std::string(text), buttons, icon});
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (yesNoAnswers.empty()) return MsgAnswer::Yes;
    const MsgAnswer a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

PromptResult ScriptedHost::PromptSaveName(const SavePrompt& prompt, std::string& name,
                                          long& errorCode) {
    prompts.push_back({prompt, name});
    errorCode = 0;
    if (promptAnswers.empty()) return PromptResult::Cancelled;
    PromptAnswer a = promptAnswers.front();
    promptAnswers.pop_front();
    if (a.result == PromptResult::Chosen) name = a.name;
    errorCode = a.errorCode;
    return a.result;
}

void ScriptedHost::PumpEvents() {
    ++pumps;
    if (onPump) onPump();
}

ScreenDelivery ScriptedHost::DeliverScreen(const ScreenBitmap& bitmap) {
    screens.push_back(bitmap);
    return screenResult;
}

void ScriptedHost::RepaintMeter(const Meter& meter) {
    meterPositions.push_back(meter.Pos);
    if (onRepaint) onRepaint(meter);
}

} // namespace quenbix::test
