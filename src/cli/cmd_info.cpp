// info [--json] FILE...: what calculator files hold, without a cable.
#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_host.h"

#if __has_include("files/file_info.h")
#include "files/file_info.h"
#define QUENBIX_HAVE_FILE_INFO 1
#endif

namespace quenbix::cli {
namespace {

int RunInfo(CommandContext& ctx) {
#ifdef QUENBIX_HAVE_FILE_INFO
#error "wire info to the file layer"
#else
    ctx.host.Error("info is not available in this build.");
    return 1;
#endif
}

} // namespace

extern const CommandInfo kInfoCommand = {
    "info",
    "info [--json] FILE...",
    "Show what calculator files hold (no cable needed).",
    R"(Needs no cable. A file that is damaged or not a calculator file is reported and makes the
exit code 1; the other files are still shown.

Options:
  --json   one JSON document on stdout instead of text

Example:
  quenbix-cli info prog.85p backup.85b
)",
    "--json",
    1,
    -1,
    false,
    RunInfo,
};

} // namespace quenbix::cli
