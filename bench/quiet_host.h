// SPDX-License-Identifier: GPL-3.0-or-later
// A host for benchmarks: shows nothing, answers nothing, and stops the transfer once a set
// time has passed (when one is set).
#pragma once

#include <chrono>

#include "link/host.h"
#include "link/link_state.h"

namespace quenbix::bench {

class QuietHost : public LinkHost {
  public:
    void SetStatus(std::string_view) override {}
    void SetModelLabel(std::string_view) override {}
    MsgAnswer MessageBox(std::string_view, std::string_view, MsgButtons, MsgIcon) override {
        return MsgAnswer::Ok;
    }
    PromptResult PromptSaveName(const SavePrompt&, std::string&, long&) override {
        return PromptResult::Cancelled;
    }
    void PumpEvents() override {
        if (state && stopAt != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() >= stopAt)
            StopTransfer(*state);
    }
    std::chrono::milliseconds PumpInterval() const override { return pumpInterval; }
    ScreenDelivery DeliverScreen(const ScreenBitmap&) override { return ScreenDelivery::Delivered; }
    void RepaintMeter(const Meter&) override {}

    LinkState* state = nullptr;
    std::chrono::steady_clock::time_point stopAt{};
    // The desktop program's 4 ms unless a benchmark takes the command-line tool's.
    std::chrono::milliseconds pumpInterval{4};
};

} // namespace quenbix::bench
