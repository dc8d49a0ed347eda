// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quenbix-cli: the command word, its arguments, and the options, which may
// stand before or after the command word. CLI11 splits the words; the tables here say what each
// option means and check its value.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenbix::cli {

// How a Yes/No question is answered when no one is asked.
enum class Answer { Unset, Yes, No };

struct CliOptions {
    std::string command;           // "send", "receive", ...; empty when none was given
    std::vector<std::string> args; // the words after the command word

    bool help = false;
    bool version = false;
    bool quiet = false;
    bool trace = false;

    // The cable: at most one of these; none means the settings' port.
    std::optional<int> port;
    std::string device;
    std::string cable; // "virtual:MODEL", "socket:PATH", "gray:DEVICE", "silverlink[:BUS-PORT]"
    // Every --cable given, in order, as given (also "all-usb", "virtual:ti85*30"): several, or
    // one that names several, make a class set. cable holds the first virtual one, else the
    // first that names one cable.
    std::vector<std::string> cables;

    // A class set: how many calculators at once (0: all), the class list, a summary in JSON.
    int jobs = 0;
    std::string classList;
    bool summaryJson = false;

    // Settings that override the settings file.
    std::string settingsPath; // empty: the default location
    std::optional<unsigned> speed;
    std::optional<bool> invert;
    std::optional<bool> ti86Backup4;
    std::optional<bool> ti89Clip;
    std::optional<bool> ti89NoFolder;
    std::optional<bool> ti89MenuOnly;
    std::optional<bool> ti89Save92;
    std::optional<bool> ti89ToFolder; // --ti89-folder NAME sets it, --no-ti89-folder clears it
    std::string ti89Folder;

    double timeoutSeconds = 0; // 0: wait for ever, as the desktop program does

    // Answers.
    Answer overwrite = Answer::Unset; // the "File exists. Overwrite?" question
    Answer questions = Answer::Unset; // every other Yes/No question
    std::deque<std::string> saveAs;   // names for the save prompts, in order

    // The virtual calculator (testing aids).
    std::vector<std::string> vcalcLoad;
    std::string vcalcDump;
    std::optional<int> vcalcRefuse;
    std::string vcalcFault;
    // Which virtual calculator of a class set this is (0 for one alone): each tells an ID of
    // its own. Set by the set, not an option.
    unsigned vcalcNumber = 0;

    // Command options.
    std::string dir;          // receive --dir
    std::string output;       // screenshot -o; empty: screenshot.png
    int scale = 1;            // screenshot --scale
    bool json = false;        // info --json, ls --json
    bool silent = false;      // send --silent
    bool archive = false;     // send --archive
    bool all = false;         // get --all
    std::string group;        // get --group FILE
    bool keepPartial = false; // get --group, backup: what came of an unfinished group is kept
    std::string model;        // ls, get, backup, probe --model: the model on the cable
};

// One option: its names ("-o,--output"), whether it takes a value, and what it sets. The
// setter returns false with a message (a usage error) for a value it does not take.
struct OptionSpec {
    const char* names;
    bool takesValue;
    bool (*set)(CliOptions& options, const std::string& value, std::string& error);
};

// A whole number from lo to hi; otherwise false, and the error says what the option takes
// ("--scale takes a whole number from 1 to 16, not 'x'").
bool ReadWholeNumber(const std::string& text, long lo, long hi, const char* takes, long& out,
                     std::string& error);
template <class T>
bool ReadWholeNumber(const std::string& text, long lo, long hi, const char* takes, T& out,
                     std::string& error) {
    long v = 0;
    if (!ReadWholeNumber(text, lo, hi, takes, v, error)) return false;
    out = static_cast<T>(v);
    return true;
}

// The options every command takes (the cable, the settings, the answers, the testing aids).
std::span<const OptionSpec> GlobalOptions();

struct ParseResult {
    bool ok = false;
    std::string error; // the usage error, for exit code 2
};

ParseResult ParseCommandLine(int argc, char** argv, CliOptions& out);

// The general help, and the help of one command (empty for an unknown command).
std::string GeneralHelp();
std::string CommandHelp(const std::string& command);
bool IsCommand(const std::string& word);

} // namespace quenbix::cli
