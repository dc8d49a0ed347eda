// SPDX-License-Identifier: GPL-3.0-or-later
// backup [-o FILE]: the calculator's backup, asked from the PC.
#include <cstdio>

#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "files/naming.h"
#include "link/link_state.h"

namespace quenbix::cli {
namespace {

// The TI-89/92 family sends no backup image; its backup is every variable, which goes into one
// group file that sends back whole.
bool BackupAsGroup(CommandContext& ctx) {
    Directory d;
    if (!ListCalculator(ctx, d)) return false;
    ctx.host.Note("The " + ModelTitle(ctx.s) +
                  " sends no backup image: its backup is all its variables, in one group file.");
    std::vector<const DirEntry*> wanted;
    for (const DirEntry& e : d.entries)
        wanted.push_back(&e);
    const std::string out = ctx.options.output.empty() ? "Backup" : ctx.options.output;
    // A listing with damaged entries left out is no whole backup either.
    return FetchGroupFile(ctx, wanted, out, d.damagedEntries);
}

int RunBackup(CommandContext& ctx) {
    ApplyModel(ctx);
    const RequestOptions wait = RequestWait(ctx.options);
    bool ok = false;
    RunBusy(ctx, [&] {
        ctx.host.SetFirstWait("the calculator's answer to the backup request");
        if (ctx.s.CalcFamily == Family::Ti89) {
            ok = BackupAsGroup(ctx);
        } else {
            // -o FILE answers the "Save backup as:" prompt; without it the backup's own name.
            ctx.options.saveAs.push_front(ctx.options.output.empty()
                                              ? std::string(ctx.s.CalcFamily == Family::Ti83Plus
                                                                ? "BACKUP.8xb"
                                                                : "BACKUP.83B")
                                              : ctx.options.output);
            ok = RequestBackup(ctx.s, ctx.host, wait) == RequestResult::Done;
        }
        ctx.host.SetStatus("Ready.");
    });
    return ExitCodeFor(ctx, !ok);
}

const OptionSpec kBackupOptions[] = {
    {"-o,--output", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.output = v;
         return true;
     }},
    {"--keep-partial", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.keepPartial = true;
         return true;
     }},
    {"--model", true, SetModelOption},
};

} // namespace

extern const CommandInfo kBackupCommand = {
    "backup",
    "backup [-o FILE] [--keep-partial] [--model MODEL]",
    "Back the calculator up from the PC.",
    R"(The TI-83 sends its backup when asked: it goes into FILE (default BACKUP.83B), replaced
only with --overwrite. The TI-83 Plus and TI-84 Plus are asked the same way (BACKUP.8xb); their
link notes describe it after the TI-83's, and no real calculator here has confirmed it. The
TI-89, TI-89 Titanium, TI-92, TI-92 Plus and Voyage 200 have no backup image to send: their
backup is every variable, fetched one by one into the group file FILE (default Backup.89G or
Backup.92G). Either file sends back whole with send. The TI-82, TI-85 and TI-86 send a backup
only from their own LINK menu: start it there while the PC runs receive.

A backup that does not come whole (the cable lost part way) writes no file; with
--keep-partial the variables that came go into FILE-partial (Backup-partial.89G), and the
exit code is 1 all the same.

Options:
  -o, --output FILE   where the backup goes
  --keep-partial      keep what came of an unfinished TI-89/92 backup, as FILE-partial
  --model MODEL       the calculator on the cable (ti83, ti83p, ti84p, ti89, ti89t, ti92,
                      ti92p, v200)

Example:
  quenbix-cli --device /dev/ttyUSB0 backup --model ti83 -o before-battery.83b
)",
    kBackupOptions,
    0,
    0,
    true,
    RunBackup,
};

} // namespace quenbix::cli
