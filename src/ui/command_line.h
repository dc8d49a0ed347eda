// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's own options, handled before any window system is reached, so that
// --help and --version work without a display. Everything else is left to Qt (-platform,
// -style and so on).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenbix::ui {

// "0.1": the project's version.
const char* Version();
// The licence, as the About box and --version name it.
constexpr const char* kLicence = "GPL-3.0-or-later";

// The text for --help or --version, and the exit status, when the command line asks for one
// of them; nothing when the program is to start its window.
struct CommandLineAnswer {
    std::string text;
    int status = 0;
};
std::optional<CommandLineAnswer> AnswerCommandLine(int argc, const char* const* argv);

// The FILE arguments left once Qt has taken its own options: every argument not starting with
// '-', and every one after "--". Their bytes as given: a file name need not be valid text.
std::vector<std::string> FileArguments(int argc, const char* const* argv);

} // namespace quenbix::ui
