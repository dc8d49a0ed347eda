// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool's LinkHost: status lines and messages on stderr, questions answered
// from the options or asked on the terminal, a progress bar on a terminal, Ctrl-C as Stop,
// the --timeout, and the screen written to a picture file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/options.h"
#include "link/host.h"

namespace quenbix {
struct LinkState;
}

namespace quenbix::cli {

class Conversation;
class CableWatch;

// Installs the handler of SIGINT, SIGTERM and SIGHUP (no SA_RESTART, so a question waiting
// for an answer ends too).
void InstallInterruptHandler();
// A process of its own (one calculator of a class set) gets a self-pipe of its own: a stop
// written to the inherited one would wake the waits of every process that shares it.
void RenewStopPipe();
bool Interrupted();
// The exit code of a program stopped by a signal: 128 + its number (130 for Ctrl-C's SIGINT,
// 143 for SIGTERM, 129 for SIGHUP).
int StoppedExitCode();
// Raised by the first of those signals; the link state's StopRequest points at it.
const std::atomic<bool>& StopRequest();
// Readable once that happened (a self-pipe); -1 when none could be made.
int StopFd();

class TerminalHost : public LinkHost {
  public:
    TerminalHost(LinkState& s, CliOptions& options);

    void SetStatus(std::string_view text) override;
    void SetModelLabel(std::string_view text) override;
    MsgAnswer MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                         MsgIcon icon) override;
    PromptResult PromptSaveName(const SavePrompt& prompt, std::string& name,
                                long& errorCode) override;
    void PumpEvents() override;
    // Stops come through the signal handler's flag and self-pipe, which every wait watches;
    // the pump serves the --timeout alone, which counts in seconds.
    std::chrono::milliseconds PumpInterval() const override {
        return std::chrono::milliseconds{100};
    }
    ScreenDelivery DeliverScreen(const ScreenBitmap& bitmap) override;
    void FileSaved(const std::string& path) override;
    void VariableRefused(std::string_view name, int code) override;
    void RepaintMeter(const Meter& meter) override;

    // The PC's requests wait for their answers themselves, for --timeout: the answer (or its
    // absence) decides what is said, and the cable's watch does not race them.
    void LetRequestsWait() { requestsWait_ = true; }
    // The cable to watch for --timeout; null for none.
    void Watch(CableWatch* cable) { watched_ = cable; }
    // The packets so far, for what a time-out says was awaited; null for none.
    void Listen(const Conversation* conversation) { conversation_ = conversation; }
    // What is awaited before any packet has moved ("the calculator's first packet").
    void SetFirstWait(std::string text) { firstWait_ = std::move(text); }
    // Where DeliverScreen writes, and at which scale.
    void SetScreenOutput(std::string path, int scale);

    // A line of our own on stderr (an error or a note), clearing the progress bar first.
    void Note(const std::string& text);
    void Error(const std::string& text);

    bool Stopped() const { return stopped_; }
    bool TimedOut() const { return timedOut_; }
    // Something failed: an error box, a refused variable, an unanswered save prompt.
    bool Failed() const { return failed_; }
    const std::string& LastStatus() const { return lastStatus_; }
    // Something came from the calculator: a file written, or a variable kept out by
    // --no-overwrite.
    bool GotSomething() const { return filesSaved_ > 0 || keptCount_ > 0; }
    // The end of the command: a "Ready." held back is said when the command succeeded; a
    // failed command ends with its reason on the last line instead.
    void Finish(int exitCode);

    // The width the meter works in: one repaint per 15 units, so 40 steps across the bar.
    static constexpr int kMeterWidth = 600;

  private:
    bool Interactive() const { return interactive_; }
    bool Ask(const std::string& question, bool& yes);
    bool ReadLine(const std::string& prompt, std::string& line);
    bool ChosenNameUsable(const std::string& name);
    // Ends the bar: the run it showed stays as one line (bytes, time, rate). The run has ended
    // when the meter has gone on to a reset or a new run, else it is cut short where it is.
    void ClearBar(bool runEnded = false);
    void SayPendingReady();
    // An error line: remembered, so that a failed command can end with it.
    void SayError(const std::string& text);

    LinkState& s_;
    CliOptions& options_;
    bool interactive_; // stdin and stderr are a terminal: questions may be asked
    bool progressBar_; // stderr is a terminal, without --quiet and --trace
    bool fancyBar_;    // and the terminal redraws a line (TERM is set and not "dumb")
    bool barShown_ = false;
    const Meter* runMeter_ = nullptr; // the meter of the run under way; null between runs
    bool stopped_ = false;
    bool timedOut_ = false;
    bool failed_ = false;
    // The overwrite question was answered No by --no-overwrite, with no other name to take.
    bool keptByOption_ = false;
    bool requestsWait_ = false;
    int filesSaved_ = 0;
    int keptCount_ = 0;
    std::string pendingReady_; // a status line that ends in "Ready.", not yet said
    std::string notSavedWhy_;  // why the last name chosen could not be taken
    std::string lastError_;    // the last error said
    bool lastLineIsError_ = false;
    bool screenFailed_ = false;
    CableWatch* watched_ = nullptr;
    const Conversation* conversation_ = nullptr;
    std::string firstWait_ = "the calculator's first packet";
    std::string screenPath_;
    int screenScale_ = 1;
    std::string lastStatus_;
    std::string lastBox_; // the last message shown, as one line
    std::string modelLabel_;
    std::chrono::steady_clock::time_point meterStart_{};
};

} // namespace quenbix::cli
