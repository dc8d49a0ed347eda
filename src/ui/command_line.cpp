// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/command_line.h"

#include <cstring>

#include "settings/settings_file.h"

namespace quenbix::ui {

const char* Version() {
    return QUENBIX_VERSION;
}

std::optional<CommandLineAnswer> AnswerCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0) {
            return CommandLineAnswer{std::string("quenbix ") + Version() +
                                         "\nLicence: " + kLicence +
                                         ": free software, with no warranty; see COPYING.\n",
                                     0};
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::string text =
                "Usage: quenbix [--help] [--version] [Qt options] [FILE...]\n\n"
                "Links this computer with a graphing calculator over its cable: sends calculator\n"
                "files, receives variables and backups, fetches the screen, and shows what the\n"
                "calculator holds. The window does it all; the settings are in its menu\n"
                "(right-click the window or press Alt+M), kept by Save Options in\n  ";
            text += DefaultSettingsPath();
            text += "\nF1 opens the help.\n\n"
                    "Options:\n"
                    "  -h, --help       this text\n"
                    "  -v, --version    the version and the licence\n"
                    "  and Qt's own, such as -platform offscreen or -style fusion.\n\n"
                    "FILE: a calculator file to send: the window starts in its directory with it\n"
                    "selected (and the other files given that are in that directory), ready for\n"
                    "Send; nothing is sent until a button says so.\n\n"
                    "For scripts and machines without a display: quenbix-cli --help.\n";
            return CommandLineAnswer{text, 0};
        }
    }
    return std::nullopt;
}

std::vector<std::string> FileArguments(int argc, const char* const* argv) {
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (!options || (a[0] != '-' && a[0] != '\0')) {
            files.emplace_back(a);
        }
    }
    return files;
}

} // namespace quenbix::ui
