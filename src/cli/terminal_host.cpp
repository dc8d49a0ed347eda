// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

#include "cli/class_report.h"
#include "cli/conversation.h"
#include "cli/screen_file.h"
#include "cli/watched_port.h"
#include "link/link_state.h"
#include "link/port.h"
#include "transfer/refusal.h"

namespace quenbix::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;
// The signal that stopped the program first: its exit code is 128 + that number.
volatile std::sig_atomic_t gStopSignal = SIGINT;

// What the link's waits test on every wait, so that a signal stops the transfer at once even
// where no wait loops (and so no event is pumped) for a long time.
std::atomic<bool> gStopRequest{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The self-pipe the handler writes to, so that a wait sleeping in the kernel ends at once.
int gStopPipe[2] = {-1, -1};

volatile std::sig_atomic_t gFirstSignalAt = 0; // monotonic seconds

// The first signal is Stop; a later one, should the stop not have ended the program by then,
// ends it at once. One sent twice at the same moment (timeout signals the process and its
// group) is still the one Stop.
extern "C" void OnInterrupt(int signal) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!gInterrupted) {
        gFirstSignalAt = static_cast<std::sig_atomic_t>(now.tv_sec);
        gStopSignal = signal;
        gInterrupted = 1;
        gStopRequest.store(true, std::memory_order_relaxed);
        if (gStopPipe[1] >= 0) {
            const int saved = errno;
            const char byte = 1;
            (void)!write(gStopPipe[1], &byte, 1);
            errno = saved;
        }
    } else if (now.tv_sec - gFirstSignalAt >= 2) {
        _exit(128 + gStopSignal);
    }
}

// Message texts are laid out for a dialog box; on one terminal line their line breaks and
// tabs become single spaces.
std::string OneLine(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Names in our texts come from files and calculators; a control byte among them (C0, DEL,
// or C1 as UTF-8) would reach the terminal as a command of its own, so it is shown as '?'.
std::string WithoutControls(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool c1 = b == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (b < 0x20 || b == 0x7F || c1) {
            out += '?';
            if (c1) ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads one line from standard input, byte by byte, waiting in slices: a signal that arrives
// just before the wait (after the question was printed) would otherwise leave a blocking read
// waiting for an answer that nobody gives. False at the end of input or once interrupted.
bool ReadAnswerLine(std::string& line) {
    constexpr std::size_t kMaxAnswer = 511;
    line.clear();
    for (;;) {
        if (gInterrupted) return false;
        pollfd in{0, POLLIN, 0};
        const int ready = poll(&in, 1, 50);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty(); // a last line without its line break still counts
        if (c == '\n') return true;
        if (line.size() < kMaxAnswer) line += c;
    }
}

std::string StripPeriod(const std::string& text) {
    return !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
}

bool IsOverwriteQuestion(std::string_view text) {
    return text.rfind("File '", 0) == 0 && text.find("Overwrite?") != std::string_view::npos;
}

} // namespace

void InstallInterruptHandler() {
    if (gStopPipe[0] < 0 && pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gStopPipe[0] = gStopPipe[1] = -1; // the waits then end at their time-out instead
    }
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    // Being killed (kill, timeout) or losing the terminal stops as Ctrl-C does: the lines are
    // released and no temporary file is left behind.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &sa, nullptr);
    // A write past the file-size limit then fails with EFBIG and is reported, instead of
    // ending the program with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

void RenewStopPipe() {
    for (int& fd : gStopPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) gStopPipe[0] = gStopPipe[1] = -1;
}

bool Interrupted() {
    return gInterrupted != 0;
}

int StoppedExitCode() {
    return 128 + gStopSignal;
}

const std::atomic<bool>& StopRequest() {
    return gStopRequest;
}

int StopFd() {
    return gStopPipe[0];
}

TerminalHost::TerminalHost(LinkState& s, CliOptions& options)
    : s_(s), options_(options), interactive_(isatty(0) && isatty(2)),
      progressBar_(isatty(2) && !options.quiet && !options.trace),
      fancyBar_(progressBar_ && std::getenv("TERM") != nullptr && *std::getenv("TERM") != '\0' &&
                std::strcmp(std::getenv("TERM"), "dumb") != 0) {}

void TerminalHost::ClearBar(bool runEnded) {
    if (runMeter_ != nullptr) {
        const Meter& meter = *runMeter_;
        runMeter_ = nullptr;
        const long done = static_cast<long>(runEnded ? meter.RunCount : meter.LastCount) + 1;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - meterStart_).count();
        std::string line = std::to_string(done) + " bytes";
        char figures[64];
        std::snprintf(figures, sizeof figures, " in %.2f s", seconds);
        line += figures;
        if (seconds >= 0.01) {
            std::snprintf(figures, sizeof figures, ", %.0f bytes/s", done / seconds);
            line += figures;
        }
        std::fprintf(stderr, fancyBar_ ? "\r%s\033[K\n" : "%s\n", line.c_str());
        barShown_ = false;
    }
    if (!barShown_) return;
    std::fputs("\r\033[K", stderr);
    barShown_ = false;
}

void TerminalHost::SayPendingReady() {
    if (pendingReady_.empty()) return;
    ClearBar();
    std::fprintf(stderr, "%s\n", WithoutControls(pendingReady_).c_str());
    pendingReady_.clear();
}

void TerminalHost::Note(const std::string& text) {
    SayPendingReady();
    ClearBar();
    std::fprintf(stderr, "%s\n", WithoutControls(text).c_str());
    lastLineIsError_ = false;
}

void TerminalHost::SayError(const std::string& text) {
    Note(text);
    lastError_ = text;
    lastLineIsError_ = true;
}

void TerminalHost::Finish(int exitCode) {
    ClearBar();
    std::string line;
    line.swap(pendingReady_);
    // A status of work under way, held after an error, is not a failure's reason.
    if (exitCode != 0 && line.size() >= 3 && line.compare(line.size() - 3, 3, "...") == 0) return;
    if (line.empty()) return;
    if (exitCode != 0) {
        // The reason said before it stays the last line; what the status adds is kept.
        constexpr std::string_view kReady = "Ready.";
        line.erase(line.size() - kReady.size());
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (line.empty()) return;
    }
    std::fprintf(stderr, "%s\n", WithoutControls(line).c_str());
}

void TerminalHost::Error(const std::string& text) {
    failed_ = true;
    // A "Ready." held back is over: the error is what the command ends with.
    std::string held;
    held.swap(pendingReady_);
    if (held.size() > 6 && held.compare(held.size() - 6, 6, "Ready.") == 0) {
        held.erase(held.size() - 6);
        while (!held.empty() && held.back() == ' ')
            held.pop_back();
        if (!held.empty()) Note(held);
    }
    ReportFailure(WithoutControls(text));
    SayError(text);
}

void TerminalHost::SetStatus(std::string_view text) {
    std::string line(text);
    // The transfer speaks of the clipboard, where the desktop program puts the screen.
    if (line == "Screen copied to clipboard. Ready.")
        line = "Screen saved to " + screenPath_ + ". Ready.";
    lastStatus_ = line;
    ReportStatus(WithoutControls(OneLine(line)));
    if (options_.quiet) return;
    // The desktop program puts a message in a box and again on the status line; here both
    // are lines on stderr, so the repeat is left out, and so is the bitmap failure that
    // follows a picture file we could not write (already said, with the reason).
    const std::string shown = OneLine(line);
    if (!lastBox_.empty() && (shown == lastBox_ || shown == lastBox_ + " Ready." ||
                              shown == StripPeriod(lastBox_) + ". Ready.")) {
        return;
    }
    if (screenFailed_ && shown == "Error: Unable to create Bitmap.") return;
    // "Ready." is said once the command is seen to have done its work (Finish), so that a
    // failure's reason is the last line.
    // So is a status of work under way after an error: said when more follows.
    const bool ready = shown.size() >= 6 && shown.compare(shown.size() - 6, 6, "Ready.") == 0;
    const bool underWay = shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0;
    if (ready || (underWay && lastLineIsError_)) {
        // A held status of work under way is overtaken by the next status; a "Ready." is not.
        if (pendingReady_.size() >= 3 &&
            pendingReady_.compare(pendingReady_.size() - 3, 3, "...") == 0)
            pendingReady_.clear();
        SayPendingReady();
        pendingReady_ = shown;
        return;
    }
    Note(shown);
}

void TerminalHost::SetModelLabel(std::string_view text) {
    if (text == modelLabel_) return;
    modelLabel_ = text;
    if (!options_.quiet) Note("Calculator: " + modelLabel_);
}

bool TerminalHost::ReadLine(const std::string& prompt, std::string& line) {
    ClearBar();
    std::fputs(WithoutControls(prompt).c_str(), stderr);
    std::fflush(stderr);
    const bool got = ReadAnswerLine(line);
    // Time spent answering is not the cable's silence.
    if (watched_) watched_->Touch();
    if (!got) {
        std::fputc('\n', stderr);
        return false;
    }
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool TerminalHost::Ask(const std::string& question, bool& yes) {
    // After Ctrl-C nobody is asked anything more: the command is ending.
    if (!Interactive() || Interrupted()) return false;
    for (;;) {
        std::string answer;
        if (!ReadLine(question + " [y/n] ", answer)) return false;
        if (answer == "y" || answer == "Y" || answer == "yes") {
            yes = true;
            return true;
        }
        if (answer == "n" || answer == "N" || answer == "no") {
            yes = false;
            return true;
        }
    }
}

MsgAnswer TerminalHost::MessageBox(std::string_view title, std::string_view text,
                                   MsgButtons buttons, MsgIcon icon) {
    (void)icon;
    const std::string line = OneLine(text);
    if (buttons == MsgButtons::Ok) {
        // A file kept because --no-overwrite said so is what the user asked for, not a failure:
        // one line says which variable was left out.
        if (keptByOption_ && line.find("exists and was kept") != std::string::npos) {
            keptByOption_ = false;
            ++keptCount_;
            Note(line);
            return MsgAnswer::Ok;
        }
        failed_ = true;
        lastBox_ = line;
        ReportFailure(WithoutControls(std::string(title) + ": " + line));
        // Already said in the words of the file we could not write.
        if (screenFailed_ && line == "Error: Unable to create Bitmap.") return MsgAnswer::Ok;
        SayError(std::string(title) + ": " + line);
        return MsgAnswer::Ok;
    }
    // A question is not an error, whatever the box's title: it is asked as it stands.
    (void)title;
    const bool overwrite = IsOverwriteQuestion(text);
    const Answer given =
        overwrite && options_.overwrite != Answer::Unset ? options_.overwrite : options_.questions;
    bool yes = false;
    if (overwrite && given == Answer::No && options_.saveAs.empty() && !Interactive()) {
        // --no-overwrite with nobody to name another file: the variable is left out, and the
        // report of the kept file says so.
        keptByOption_ = true;
        return MsgAnswer::No;
    }
    if (given != Answer::Unset) {
        yes = given == Answer::Yes;
        Note(line + " " + (yes ? "Yes" : "No") + " (from the options)");
    } else if (!Ask(line, yes)) {
        if (Interrupted()) {
            PumpEvents();
            return MsgAnswer::No;
        }
        // Nobody to ask: the safe answer.
        yes = false;
        Note(line + " No (" +
             (overwrite ? "answer with --overwrite or --no-overwrite"
                        : "answer with --yes or --no") +
             ")");
    }
    return yes ? MsgAnswer::Yes : MsgAnswer::No;
}

bool TerminalHost::ChosenNameUsable(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(name);
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec)) {
        notSavedWhy_ = "the directory " + dir.string() + " does not exist";
        Note("The directory " + dir.string() + " does not exist.");
        return false;
    }
    if (fs::is_directory(path, ec)) {
        notSavedWhy_ = name + " is a directory";
        Note(name + " is a directory.");
        return false;
    }
    if (!fs::exists(path, ec)) return true;
    const std::string question = "File '" + name + "' exists. Replace it?";
    bool yes = false;
    if (options_.overwrite != Answer::Unset) {
        yes = options_.overwrite == Answer::Yes;
        Note(question + (yes ? " Yes" : " No") + " (from the options)");
    } else if (!Ask(question, yes)) {
        if (!Interrupted()) Note(question + " No (answer with --overwrite or --no-overwrite)");
        yes = false;
    }
    if (!yes) notSavedWhy_ = name + " exists, and --overwrite replaces it";
    return yes;
}

PromptResult TerminalHost::PromptSaveName(const SavePrompt& prompt, std::string& name,
                                          long& errorCode) {
    errorCode = 0;
    for (;;) {
        if (Interrupted()) {
            PumpEvents();
            return PromptResult::Cancelled;
        }
        std::string chosen;
        const bool fromOptions = !options_.saveAs.empty();
        if (fromOptions) {
            chosen = options_.saveAs.front();
            options_.saveAs.pop_front();
            if (!options_.quiet) Note(prompt.title + " " + chosen);
        } else if (Interactive()) {
            const std::string hint = name.empty() ? std::string() : " [" + name + "]";
            if (!ReadLine(prompt.title + hint + " ", chosen)) {
                // No name, nothing saved: the command did not do its work.
                failed_ = true;
                if (Interrupted()) PumpEvents();
                return PromptResult::Cancelled;
            }
            if (chosen.empty()) chosen = name;
            if (chosen.empty()) continue;
        } else if (keptByOption_) {
            return PromptResult::Cancelled;
        } else {
            Error(prompt.title + " no file name given (name it with --save-as NAME)" +
                  (name.empty() ? std::string() : "; the calculator offered " + name) + ".");
            return PromptResult::Cancelled;
        }
        if (ChosenNameUsable(chosen)) {
            name = chosen;
            return PromptResult::Chosen;
        }
        if (fromOptions || !Interactive()) {
            Error("Nothing was saved: " + notSavedWhy_ + ".");
            return PromptResult::Cancelled;
        }
    }
}

void TerminalHost::PumpEvents() {
    if (Interrupted() && !stopped_) {
        stopped_ = true;
        StopTransfer(s_);
        Note("Stopped.");
    }
    if (watched_ && !requestsWait_ && options_.timeoutSeconds > 0 && s_.Transferring &&
        !timedOut_ &&
        std::chrono::duration<double>(watched_->QuietFor()).count() > options_.timeoutSeconds) {
        timedOut_ = true;
        StopTransfer(s_);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options_.timeoutSeconds);
        const std::string awaited =
            conversation_ ? conversation_->Awaited(s_, firstWait_) : firstWait_;
        std::string text = "The calculator did not answer for " + std::string(seconds) + " s on " +
                           watched_->CableName() + ", waiting for " + awaited + ".";
        if (conversation_ && conversation_->Heard()) {
            // It spoke before: the cable and its settings work; the calculator stopped.
            text += " It answered before, so the cable works: check that the calculator is "
                    "still on its link screen and did not stop the transfer, then try again.";
        } else {
            text += " Check that the cable is plugged in at both ends and is the one chosen "
                    "(--port, --device, --cable), that the calculator is on and waiting on its "
                    "link screen";
            // A byte cable does the bit handshake itself: inversion and delay do not reach it.
            if (s_.Bytes) {
                text += ".";
            } else {
                text += ", and try ";
                text += s_.InvertLines ? "--no-invert (the lines are inverted now)" : "--invert";
                text += " or a larger --speed.";
            }
        }
        Error(text);
    }
}

void TerminalHost::SetScreenOutput(std::string path, int scale) {
    screenPath_ = std::move(path);
    screenScale_ = scale;
}

ScreenDelivery TerminalHost::DeliverScreen(const ScreenBitmap& bitmap) {
    std::string error;
    if (!WriteScreenFile(bitmap, screenPath_, screenScale_, error)) {
        screenFailed_ = true;
        Error("Cannot write the screen shot to " + screenPath_ + ": " + error);
        return ScreenDelivery::BitmapFailed;
    }
    std::printf("%s\n", screenPath_.c_str());
    std::fflush(stdout);
    ReportWritten(screenPath_);
    return ScreenDelivery::Delivered;
}

void TerminalHost::FileSaved(const std::string& path) {
    ++filesSaved_;
    // receive --dir works inside DIR; the names printed are as the caller reaches them.
    const bool inDir = !options_.dir.empty() && !path.empty() && path.front() != '/';
    const std::string shown =
        inDir ? (std::filesystem::path(options_.dir) / path).lexically_normal().string() : path;
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
    ReportWritten(path);
}

void TerminalHost::VariableRefused(std::string_view name, int code) {
    const char* why = code == 1   ? "it ended the transfer (exit)"
                      : code == 2 ? "it skipped the variable"
                      : code == 3 ? kOutOfMemoryReason
                                  : "rejection code";
    Error("The calculator refused " + std::string(name) + ": " + why + " (code " +
          std::to_string(code) + ").");
}

void TerminalHost::RepaintMeter(const Meter& meter) {
    ReportProgress(meter.LastCount, meter.LastTotal);
    if (!progressBar_) return;
    const auto now = std::chrono::steady_clock::now();
    // A count of 0 of a total of 1 or less ends the run under way.
    if (meter.LastTotal <= 1) return ClearBar(true);
    if (runMeter_ == nullptr || meter.LastCount <= 0) {
        if (runMeter_ != nullptr) ClearBar(true);
        runMeter_ = &meter;
        meterStart_ = now;
    }
    if (!fancyBar_) return;
    constexpr int kBar = 30;
    const double fraction =
        meter.LastTotal > 0 ? std::min(1.0, static_cast<double>(meter.LastCount) / meter.LastTotal)
                            : 0;
    const int filled = static_cast<int>(fraction * kBar);
    const double seconds = std::chrono::duration<double>(now - meterStart_).count();
    const double rate = seconds > 0.05 ? meter.LastCount / seconds : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBar, '.');
    std::fprintf(stderr, "\r[%s] %ld/%ld bytes", bar.c_str(), static_cast<long>(meter.LastCount),
                 static_cast<long>(meter.LastTotal));
    if (rate > 0) std::fprintf(stderr, "  %.0f bytes/s", rate);
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    barShown_ = true;
}

} // namespace quenbix::cli
