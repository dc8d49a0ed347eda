// SPDX-License-Identifier: GPL-3.0-or-later
// A host for tests: records every text shown and answers every question from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/host.h"

namespace quenbix::test {

struct ShownMessage {
    std::string title;
    std::string text;
    MsgButtons buttons;
    MsgIcon icon;
};

struct ShownPrompt {
    SavePrompt prompt;
    std::string startName; // what the name held when the prompt opened
};

struct PromptAnswer {
    PromptResult result = PromptResult::Chosen;
    std::string name;   // the name chosen (Chosen)
    long errorCode = 0; // Failed
};

class ScriptedHost : public LinkHost {
  public:
    void SetStatus(std::string_view text) override;
    void SetModelLabel(std::string_view text) override { modelLabels.emplace_back(text); }
    MsgAnswer MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                         MsgIcon icon) override;
    PromptResult PromptSaveName(const SavePrompt& prompt, std::string& name,
                                long& errorCode) override;
    void PumpEvents() override;
    ScreenDelivery DeliverScreen(const ScreenBitmap& bitmap) override;
    void FileSaved(const std::string& path) override { savedFiles.push_back(path); }
    void VariableRefused(std::string_view name, int code) override {
        refusals.emplace_back(std::string(name), code);
    }
    void RepaintMeter(const Meter& meter) override;

    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }

    // Script: answers to Yes/No boxes (Yes when empty) and to save prompts (Cancelled when empty).
    std::deque<MsgAnswer> yesNoAnswers;
    std::deque<PromptAnswer> promptAnswers;
    ScreenDelivery screenResult = ScreenDelivery::Delivered;
    // Called on each pump, status text and meter repaint: a test stops the transfer from here.
    std::function<void()> onPump;
    std::function<void(const std::string&)> onStatus;
    std::function<void(const Meter&)> onRepaint;

    // Record.
    std::vector<std::string> statuses;
    std::vector<std::string> modelLabels;
    std::vector<ShownMessage> messages;
    std::vector<ShownPrompt> prompts;
    std::vector<ScreenBitmap> screens;
    std::vector<std::string> savedFiles;
    std::vector<std::pair<std::string, int>> refusals; // name, rejection code
    std::vector<int> meterPositions;
    long pumps = 0;
};

} // namespace quenbix::test
