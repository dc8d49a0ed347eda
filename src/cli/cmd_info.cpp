// SPDX-License-Identifier: GPL-3.0-or-later
// info [--json] FILE...: what calculator files hold, without a cable.
#include <cstdio>

#include "cli/commands.h"
#include "files/file_info.h"

namespace quenbix::cli {
namespace {

int RunInfo(CommandContext& ctx) {
    const std::vector<files::FileInfo> infos = files::DescribeFiles(ctx.options.args);
    const std::string text =
        ctx.options.json ? files::RenderInfoJson(infos) : files::RenderInfoText(infos);
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    bool damaged = !files::AllFilesRead(infos);
    for (const files::FileInfo& info : infos) {
        if (info.checksumsOk == false) damaged = true;
    }
    return damaged ? 1 : 0;
}

const OptionSpec kInfoOptions[] = {
    {"--json", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.json = true;
         return true;
     }},
};

} // namespace

extern const CommandInfo kInfoCommand = {
    "info",
    "info [--json] FILE...",
    "Show what calculator files hold (no cable needed).",
    R"(Needs no cable. Reads the variable files of every model (TI-82 to TI-92 Plus, the TI-83 Plus and
TI-84 Plus family with the C SE and CE, TI-89 Titanium, Voyage 200) and Flash files (applications,
operating systems): each variable's name as the calculator shows it, type, size, version and
archive flag; a Flash object's name, version, size and pages. A file that cannot be read, is not a
calculator file, or fails its checksum is reported and makes the exit code 1; the other files are
still shown. Bytes after a file's checksum are a warning, not damage: they are never sent.

Options:
  --json   one JSON document on stdout instead of text

Example:
  quenbix-cli info prog.85p backup.85b GAME.8xp CalcUtil.8xk
)",
    kInfoOptions,
    1,
    -1,
    false,
    RunInfo,
};

} // namespace quenbix::cli
