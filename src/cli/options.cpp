// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>

#include "cables/cable_kinds.h"
#include "cli/cable_setup.h"
#include "cli/class_cables.h"
#include "cli/commands.h"

namespace quenbix::cli {

bool ReadWholeNumber(const std::string& text, long lo, long hi, const char* takes, long& out,
                     std::string& error) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || v < lo || v > hi) {
        error = std::string(takes) + ", not '" + text + "'";
        return false;
    }
    out = v;
    return true;
}

namespace {

// The longest --timeout: a year of seconds.
constexpr double kTimeoutLimit = 86400.0 * 365;

bool SetCable(CliOptions& o, std::string& error) {
    const bool cables = !o.cable.empty() || !o.cables.empty();
    const int given = (o.port ? 1 : 0) + (o.device.empty() ? 0 : 1) + (cables ? 1 : 0);
    if (given > 1) {
        error = "choose one cable: --port, --device or --cable (repeat --cable for several "
                "calculators)";
        return false;
    }
    return true;
}

#define FLAG(field, value)                                                                         \
    [](CliOptions& o, const std::string&, std::string&) {                                          \
        o.field = value;                                                                           \
        return true;                                                                               \
    }

const OptionSpec kGlobalOptionSpecs[] = {
    {"-h,--help", false, FLAG(help, true)},
    {"--version", false, FLAG(version, true)},
    {"-q,--quiet", false, FLAG(quiet, true)},
    {"--trace", false, FLAG(trace, true)},
    {"--port", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         return ReadWholeNumber(v, 0, 7,
                                "--port takes a port number from 0 to 7 (0-3 parallel, 4-7 serial)",
                                o.port, e) &&
                SetCable(o, e);
     }},
    {"--device", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         if (v.empty()) {
             e = "--device takes a device file, such as /dev/ttyUSB0";
             return false;
         }
         o.device = v;
         return SetCable(o, e);
     }},
    {"--cable", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         if (IsClassCableChoice(v)) {
             std::string one;
             if (!CheckClassCableChoice(v, one, e)) return false;
             o.cables.push_back(v);
             if (!one.empty() &&
                 (o.cable.empty() || (!IsVirtualChoice(o.cable) && IsVirtualChoice(one))))
                 o.cable = one;
             return SetCable(o, e);
         }
         const CableKind* kind = FindCableKind(v);
         if (kind == nullptr || kind->prefix == "port" || kind->prefix == "device") {
             e = "--cable takes virtual:MODEL, socket:PATH, gray:DEVICE, silverlink or "
                 "silverlink:BUS-PORT, usb or usb:BUS-PORT, usbsock:PATH, virtual-usb:MODEL, "
                 "not '" +
                 v + "'";
             return false;
         }
         o.cables.push_back(v);
         if (o.cable.empty() || (!IsVirtualChoice(o.cable) && IsVirtualChoice(v))) o.cable = v;
         return SetCable(o, e);
     }},
    {"--jobs", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         return ReadWholeNumber(
             v, 1, 1000, "--jobs takes how many calculators at once, from 1 to 1000", o.jobs, e);
     }},
    {"--class-list", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         if (v.empty()) {
             e = "--class-list takes a file: one line a calculator, its cable or ID and a name";
             return false;
         }
         o.classList = v;
         return true;
     }},
    {"--json", false, FLAG(summaryJson, true)},
    {"--settings", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.settingsPath = v;
         return true;
     }},
    {"--speed", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         return ReadWholeNumber(v, 0, 65535, "--speed takes a linking delay from 0 to 65535",
                                o.speed, e);
     }},
    {"--invert", false, FLAG(invert, true)},
    {"--no-invert", false, FLAG(invert, false)},
    {"--ti86-backup4", false, FLAG(ti86Backup4, true)},
    {"--no-ti86-backup4", false, FLAG(ti86Backup4, false)},
    {"--ti89-clip", false, FLAG(ti89Clip, true)},
    {"--no-ti89-clip", false, FLAG(ti89Clip, false)},
    {"--ti89-no-folder", false, FLAG(ti89NoFolder, true)},
    {"--no-ti89-no-folder", false, FLAG(ti89NoFolder, false)},
    {"--ti89-menu-only", false, FLAG(ti89MenuOnly, true)},
    {"--no-ti89-menu-only", false, FLAG(ti89MenuOnly, false)},
    {"--ti89-save92", false, FLAG(ti89Save92, true)},
    {"--no-ti89-save92", false, FLAG(ti89Save92, false)},
    {"--ti89-folder", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         if (v.size() > 7) {
             e = "--ti89-folder takes a folder name of at most 7 characters, not '" + v + "'";
             return false;
         }
         o.ti89ToFolder = true;
         o.ti89Folder = v;
         return true;
     }},
    {"--no-ti89-folder", false, FLAG(ti89ToFolder, false)},
    {"--timeout", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         char* end = nullptr;
         errno = 0;
         const double t = std::strtod(v.c_str(), &end);
         if (v.empty() || errno != 0 || *end != '\0' || !(t > 0) || t > kTimeoutLimit) {
             e = "--timeout takes a number of seconds above 0 and at most 31536000 (a year), "
                 "not '" +
                 v + "'";
             return false;
         }
         o.timeoutSeconds = t;
         return true;
     }},
    {"--overwrite", false, FLAG(overwrite, Answer::Yes)},
    {"--no-overwrite", false, FLAG(overwrite, Answer::No)},
    {"-y,--yes", false, FLAG(questions, Answer::Yes)},
    {"-n,--no", false, FLAG(questions, Answer::No)},
    {"--save-as", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         if (v.empty()) {
             e = "--save-as takes a file name";
             return false;
         }
         o.saveAs.push_back(v);
         return true;
     }},
    {"--vcalc-load", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.vcalcLoad.push_back(v);
         return true;
     }},
    {"--vcalc-dump", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.vcalcDump = v;
         return true;
     }},
    {"--vcalc-refuse", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         return ReadWholeNumber(
             v, 1, 255, "--vcalc-refuse takes a rejection code (1 exit, 2 skip, 3 out of memory)",
             o.vcalcRefuse, e);
     }},
    {"--vcalc-fault", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.vcalcFault = v; // checked when the cable is opened
         return true;
     }},
};

#undef FLAG

// The long name of an option ("--output" of "-o,--output"), for the messages.
std::string LongName(const char* names) {
    std::string_view all = names;
    const auto comma = all.rfind(',');
    return std::string(comma == std::string_view::npos ? all : all.substr(comma + 1));
}

// Who an option given on the command line belongs to: the global table, or one or more commands.
struct Meaning {
    const OptionSpec* global = nullptr;
    std::vector<std::pair<const CommandInfo*, const OptionSpec*>> commands;
};

// Every option known to CLI11, whatever command owns it: an option may stand before the
// command word, and one given to the wrong command gets a message naming its owner.
class OptionRegistry {
  public:
    explicit OptionRegistry(CLI::App& app) : app_(app) {}

    void Add(const OptionSpec& spec, const CommandInfo* owner) {
        const std::string name = LongName(spec.names);
        CLI::Option* option = app_.get_option_no_throw(name);
        if (option == nullptr) {
            option = spec.takesValue ? app_.add_option(spec.names) : app_.add_flag(spec.names);
            // Each occurrence is kept and applied in order: the last one given wins.
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            if (!spec.takesValue) option->disable_flag_override();
            takesValue_[option] = spec.takesValue;
        }
        Meaning& m = meanings_[option];
        if (owner == nullptr)
            m.global = &spec;
        else
            m.commands.emplace_back(owner, &spec);
    }

    const Meaning* Find(const CLI::Option* option) const {
        const auto it = meanings_.find(option);
        return it == meanings_.end() ? nullptr : &it->second;
    }

    // An option word with '=' in it ("--dir=x"), split in two for CLI11, which takes
    // "--dir=" as "--dir" and the next word as its value. False, with the message, for a
    // flag given a value ("--quiet=1"), which CLI11 would read as on or off.
    bool Split(const std::string& word, std::vector<std::string>& words, std::string& error) const {
        const auto eq = word.find('=');
        const CLI::Option* option = word.rfind("--", 0) == 0 && eq != std::string::npos
                                        ? app_.get_option_no_throw(word.substr(0, eq))
                                        : nullptr;
        if (option == nullptr) {
            words.push_back(word);
            return true;
        }
        if (!takesValue_.at(option)) {
            error = "option " + option->get_name() + " takes no value";
            return false;
        }
        words.push_back(word.substr(0, eq));
        words.push_back(word.substr(eq + 1));
        return true;
    }

  private:
    CLI::App& app_;
    std::map<const CLI::Option*, Meaning> meanings_;
    std::map<const CLI::Option*, bool> takesValue_;
};

std::string OwnersOf(const Meaning& m) {
    std::string names;
    for (std::size_t i = 0; i < m.commands.size(); ++i) {
        if (i > 0) names += i + 1 == m.commands.size() ? " and " : ", ";
        names += m.commands[i].first->name;
    }
    return names + (m.commands.size() == 1 ? " command" : " commands");
}

// The first unknown option among the words CLI11 left over, by its name alone.
std::string UnknownOption(const std::vector<std::string>& left) {
    for (const std::string& word : left) {
        if (word.size() > 1 && word[0] == '-') return word.substr(0, word.find('='));
    }
    return left.empty() ? std::string() : left.front();
}

} // namespace

std::span<const OptionSpec> GlobalOptions() {
    return kGlobalOptionSpecs;
}

bool IsCommand(const std::string& word) {
    return FindCommand(word) != nullptr;
}

ParseResult ParseCommandLine(int argc, char** argv, CliOptions& out) {
    ParseResult r;
    CLI::App app;
    app.set_help_flag(); // --help is ours: the texts below
    app.allow_extras();  // unknown options are reported here, with their name
    std::vector<std::string> words;
    app.add_option("words", words); // the command word and its arguments; "--" ends the options

    OptionRegistry registry(app);
    for (const OptionSpec& spec : GlobalOptions())
        registry.Add(spec, nullptr);
    for (const CommandInfo* const* c = kCommands; *c; ++c) {
        for (const OptionSpec& spec : (*c)->options)
            registry.Add(spec, *c);
    }

    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") {
            given.insert(given.end(), argv + i, argv + argc);
            break;
        }
        if (!registry.Split(argv[i], given, r.error)) return r;
    }
    std::reverse(given.begin(), given.end()); // CLI11 takes the words last first
    try {
        app.parse(given);
    } catch (const CLI::ArgumentMismatch& e) {
        // The only mismatch left: an option at the end of the line without its value.
        const std::string what = e.what();
        r.error = "option " + what.substr(0, what.find(':')) + " needs a value";
        return r;
    } catch (const CLI::ParseError& e) {
        r.error = e.what();
        return r;
    }

    if (!words.empty()) {
        if (!IsCommand(words.front())) {
            r.error = "unknown command '" + words.front() + "'";
            return r;
        }
        out.command = words.front();
        out.args.assign(words.begin() + 1, words.end());
    }
    std::vector<std::string> left = app.remaining();
    std::erase(left, "--"); // CLI11 keeps the end of the options among the words left over
    if (!left.empty()) {
        r.error = "unknown option '" + UnknownOption(left) + "'";
        return r;
    }
    const CommandInfo* cmd = out.command.empty() ? nullptr : FindCommand(out.command);

    // Each value in the order given, so that a later one overrides an earlier one.
    std::map<const CLI::Option*, std::size_t> taken;
    std::string misplaced;
    for (const CLI::Option* option : app.parse_order()) {
        const Meaning* m = registry.Find(option);
        if (m == nullptr) continue; // a word
        const std::string& value = option->results().at(taken[option]++);
        const OptionSpec* spec = m->global;
        for (const auto& [owner, ownSpec] : m->commands) {
            if (owner == cmd) spec = ownSpec;
        }
        if (spec == nullptr) {
            if (misplaced.empty()) {
                misplaced = "option " + option->get_name() + " belongs to the " + OwnersOf(*m);
            }
            continue;
        }
        if (!spec->set(out, value, r.error)) return r;
    }
    if (out.help || out.version) {
        r.ok = true;
        return r;
    }
    if (cmd == nullptr) {
        r.error = "no command given";
        return r;
    }
    if (!misplaced.empty()) {
        r.error = misplaced;
        return r;
    }
    if (!CheckVirtualOptions(out, r.error)) return r;
    const int n = static_cast<int>(out.args.size());
    if (n < cmd->minArgs) {
        r.error = std::string(cmd->name) + ": missing argument (usage: quenbix-cli " +
                  cmd->synopsis + ")";
        return r;
    }
    if (cmd->maxArgs >= 0 && n > cmd->maxArgs) {
        r.error = std::string(cmd->name) + ": unexpected argument '" +
                  out.args[static_cast<std::size_t>(cmd->maxArgs)] + "' (usage: quenbix-cli " +
                  cmd->synopsis + ")";
        return r;
    }
    r.ok = true;
    return r;
}

namespace {

constexpr const char* kGlobalOptions =
    R"(Cable (one of; without any, the port of the settings file):
  --port N              port number as in the settings: 0-3 parallel (0x378, 0x278, 0x3BC,
                        0x2BC), 4-7 serial (0x3F8, 0x2F8, 0x3E8, 0x2E8)
  --device PATH         a device file: /dev/parportN, /dev/ttySN, /dev/ttyUSBN
  --cable virtual:MODEL the built-in virtual calculator: ti82, ti83, ti85, ti86, ti89, ti92, ti92p,
                        ti83p, ti84p, ti84pcse, ti89t, v200
  --cable socket:PATH   an outside program listening on a Unix socket at PATH
  --cable gray:DEVICE   the gray serial cable on a serial device: /dev/ttyS0, /dev/ttyUSB0
  --cable silverlink    the USB SilverLink (silverlink:BUS-PORT picks one of several;
                        quenbix-cli cables lists what this machine has)
  --cable usb           a calculator on its own USB port (usb:BUS-PORT picks one)
  --cable usbsock:PATH  an outside program playing a calculator's USB port (SOCK_SEQPACKET)
  --cable virtual-usb:MODEL
                        the virtual calculator on its own USB port: ti84p, ti84pcse,
                        ti84pce, ti89t

A class set (one command on several calculators at once; each works in a folder of its own
where the command writes files, named by its student in the class list, else by its cable
and the calculator ID it tells, else by its cable):
  --cable CABLE         repeated: one calculator on each cable
  --cable all-silverlink, --cable all-usb, --cable all:KIND
                        every cable of that kind quenbix-cli cables finds that opens
                        (KIND: silverlink, gray, port, device, or a kind it lists)
  --cable virtual:MODEL*N   N virtual calculators of the model (1 to 1000)
  --jobs N              at most N calculators at once (default: all)
  --class-list FILE     the students: one line a calculator, its cable as the summary names
                        it ("silverlink:1-4", "virtual:ti85#03") or its calculator ID
                        ("0A32C-CE301-1821"), then the student's name
  --json                the summary in JSON on stdout
  Each calculator has a progress line (plain lines when stderr is no terminal), then a
  summary: calculator, ID, result, files, bytes, time, why it failed. Exit code 0 only when
  every calculator succeeded; Ctrl-C stops all of them.

Link settings (override the settings file):
  --settings FILE       settings file (default $XDG_CONFIG_HOME/quenbix/quenbix.ini,
                        else ~/.config/quenbix/quenbix.ini)
  --speed N             linking delay, 0-65535 (0: no delay; default 500, and 0 on the
                        virtual cable)
  --invert              complement every byte on the wire ("Invert Lines")
  --ti86-backup4        TI-86: send backups in 4 parts
  --ti89-clip           TI-89/92: keep only the TI-89's part of a screen shot
  --ti89-no-folder      TI-89/92: send variable names without their folder
  --ti89-menu-only      TI-89/92: the calculator receives under its Var-Link menu only
  --ti89-save92         TI-89/92: save received files as TI-92 Plus files
  --ti89-folder NAME    TI-89/92: send every variable to folder NAME (at most 7 characters)
  Each on/off setting has a --no-... form (--no-invert, --no-ti89-folder, ...).

Running:
  --timeout SECONDS     give up when the cable has shown no change for that long, at
                        most 31536000 (a year; default: wait until Ctrl-C)
  --trace               show every packet in hex on stderr
  -q, --quiet           no status lines and no progress bar
  --overwrite           replace an existing file without asking
  --no-overwrite        never replace an existing file
  -y, --yes / -n, --no  the answer to every other Yes/No question
  --save-as NAME        the name for the next save prompt (a backup, a calculator without
                        naming rule, a new name after --no-overwrite); repeatable
  --help, --version

Testing aids (virtual calculator only):
  --vcalc-load FILE     put the variables of FILE in its memory first (repeatable)
  --vcalc-dump DIR      write what it holds into DIR afterwards
  --vcalc-refuse CODE   refuse the next variable sent with rejection code 1, 2 or 3
  --vcalc-fault NAME    never-answer, stop-mid-byte, oversized-length, unsafe-name,
                        wrong-checksum, garbage, oversized-data, endless-listing, or
                        cut-after-N (the cable cut after the calculator sent N bytes);
                        asked its ID: no-id-list, unsafe-id, oversized-id, silent-id
)";

constexpr const char* kExitCodes =
    R"(Exit codes: 0 done, 1 failed, 2 usage error, 130 stopped by Ctrl-C (143 by SIGTERM).
)";

} // namespace

std::string GeneralHelp() {
    std::string text = "Usage: quenbix-cli [OPTIONS] COMMAND [ARGS...]\n\n"
                       "Moves files between this computer and a TI graphing calculator over a "
                       "link cable.\n\nCommands:\n";
    for (const CommandInfo* const* c = kCommands; *c; ++c) {
        std::string line = std::string("  ") + (*c)->synopsis;
        if (line.size() < 36)
            line.resize(36, ' ');
        else
            line += "\n" + std::string(36, ' ');
        text += line + (*c)->summary + "\n";
    }
    text += "\n'quenbix-cli COMMAND --help' shows a command's options.\n\n";
    text += kGlobalOptions;
    text += "\n";
    text += kExitCodes;
    return text;
}

std::string CommandHelp(const std::string& command) {
    const CommandInfo* c = FindCommand(command);
    if (!c) return {};
    return std::string("Usage: quenbix-cli ") + c->synopsis + "\n\n" + c->summary + "\n\n" +
           c->details + "\nGlobal options (cable, settings, answers): see quenbix-cli --help.\n" +
           kExitCodes;
}

} // namespace quenbix::cli
