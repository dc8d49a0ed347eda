// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_identity.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/class_report.h"
#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/calc_id.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::cli {
namespace {

// The host of the ID request: what it would say goes into the leading run's note instead of
// onto the terminal, so that an ID refused never reads as the run's failure; the user's
// --timeout watch stays out of it (the request has a bound of its own).
class SideQuestionHost : public LinkHost {
  public:
    SideQuestionHost(LinkState& s, LinkHost& inner) : s_(s), inner_(inner) {}

    void SetStatus(std::string_view text) override { inner_.SetStatus(text); }
    void SetModelLabel(std::string_view text) override { inner_.SetModelLabel(text); }
    MsgAnswer MessageBox(std::string_view, std::string_view text, MsgButtons, MsgIcon) override {
        if (said_.empty()) said_ = text;
        return MsgAnswer::No;
    }
    PromptResult PromptSaveName(const SavePrompt&, std::string&, long&) override {
        return PromptResult::Cancelled;
    }
    void PumpEvents() override {
        if (Interrupted()) StopTransfer(s_);
    }
    std::chrono::milliseconds PumpInterval() const override { return inner_.PumpInterval(); }
    ScreenDelivery DeliverScreen(const ScreenBitmap&) override {
        return ScreenDelivery::BitmapFailed;
    }
    void RepaintMeter(const Meter&) override {}

    const std::string& said() const { return said_; }

  private:
    LinkState& s_;
    LinkHost& inner_;
    std::string said_;
};

// On the link port a calculator answers requests on its home screen: the commands that find
// it there. For the others it waits in its link menu (send, receive) or may show anything
// (screenshot), and a request out of turn could spoil what it does.
bool AnswersOnLinkPort(const CliOptions& options) {
    const std::string& c = options.command;
    return c == "ls" || c == "get" || c == "backup" || c == "delete" || c == "probe" ||
           (c == "send" && options.silent);
}

std::string Seconds(std::chrono::milliseconds ms) {
    return std::to_string(ms.count() / 1000) + " s";
}

// Asks the ID where it can be asked; empty with the reason in note where it is not known.
// False when stopped.
bool AskId(CommandContext& ctx, CalculatorId& id, std::string& note) {
    // --model decides which request the link port takes, as it will for the command.
    if (!ctx.s.Usb && !ctx.options.model.empty()) {
        if (const auto model = vcalc::ParseModel(ctx.options.model)) SetCalcModel(ctx.s, *model);
    }
    if (!HasCalculatorId(ctx.s)) {
        note = "The " + ModelTitle(ctx.s) + " tells no ID.";
        return true;
    }
    if (!ctx.s.Usb && !AnswersOnLinkPort(ctx.options)) {
        note = "Not asked: on its link port a calculator answers it on its home screen only, "
               "and for " +
               ctx.options.command + " it is elsewhere.";
        return true;
    }
    RequestOptions wait = RequestWait(ctx.options);
    wait.answerWait = std::min(wait.answerWait, kIdRequestBound);
    wait.wholeWait = kIdRequestBound;
    SideQuestionHost side(ctx.s, ctx.host);
    const std::size_t errorsBefore = ctx.vcalc ? ctx.vcalc->ProtocolErrors().size() : 0;
    side.SetStatus("Asking the calculator's ID");
    RequestResult r = RequestResult::Failed;
    RunBusy(ctx, [&] { r = RequestCalculatorId(ctx.s, side, id, wait); });
    // What the virtual calculator makes of a request given up is part of the answer.
    if (ctx.vcalc && ctx.vcalcErrorsExpected == errorsBefore)
        ctx.vcalcErrorsExpected = ctx.vcalc->ProtocolErrors().size();
    if (Interrupted()) return false;
    switch (r) {
    case RequestResult::Done:
        if (id.text.empty()) note = "It told an empty ID.";
        break;
    case RequestResult::NotFound:
        note = ctx.s.Usb ? "It tells no ID over USB."
                         : "It has no ID list (an operating system upgrade gives it one).";
        break;
    case RequestResult::NoAnswer:
        note = "No whole answer to the ID request within " + Seconds(kIdRequestBound) + ".";
        break;
    case RequestResult::Stopped:
        return false;
    default:
        note = side.said().empty() ? "Its answer to the ID request was refused." : side.said();
        break;
    }
    if (r != RequestResult::Done) id = {};
    return true;
}

// Asks and tells; false when stopped.
bool TellId(CommandContext& ctx) {
    CalculatorId id;
    std::string note;
    if (!AskId(ctx, id, note)) return false;
    if (!note.empty()) ReportIdNote(note);
    ReportCalculatorId(id.text);
    return true;
}

} // namespace

bool EnterClassFolder(CommandContext& ctx) {
    if (!TellId(ctx)) return false;
    std::string folder, error;
    if (!AwaitClassFolder(StopFd(), folder, error)) {
        if (Interrupted()) return false;
        ctx.host.Error(error);
        ReportFailure(error);
        return false;
    }
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        error = "cannot work in the folder " + folder + ": " + std::strerror(errno);
        ctx.host.Error(error);
        ReportFailure(error);
        return false;
    }
    return true;
}

void TellProbedId(CommandContext& ctx, bool found) {
    if (found) {
        TellId(ctx);
        return;
    }
    ReportIdNote("No calculator answered the probe.");
    ReportCalculatorId("");
}

} // namespace quenbix::cli
