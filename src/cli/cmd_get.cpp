// SPDX-License-Identifier: GPL-3.0-or-later
// get [--all] [--group FILE] NAME...: variables fetched by name, without the calculator's link
// menu; each into a file named as receive names it, or all into one group file.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/group_fetch.h"

namespace quenbix::cli {
namespace {

// The entries to fetch, in the order asked; false (with a message) for a name that names none
// or several.
bool Choose(CommandContext& ctx, const Directory& d, std::vector<const DirEntry*>& wanted) {
    if (ctx.options.all) {
        for (const DirEntry& e : d.entries) {
            // A Flash application goes into a Flash file of its own, never into a group: all
            // of a group is the calculator's variables.
            if (!ctx.options.group.empty() && e.type == kTypeApp &&
                ctx.s.CalcFamily != Family::Ti8x) {
                ctx.host.Note("The application " + e.name + " is left out of the group (get " +
                              e.name + " fetches it).");
                continue;
            }
            wanted.push_back(&e);
        }
        return true;
    }
    bool ok = true;
    for (const std::string& name : ctx.options.args) {
        const auto found = FindEntries(ctx.s.CalcType, d, name);
        if (found.empty()) {
            ctx.host.Error("Error: the calculator holds no variable " + name +
                           " (ls lists what it holds).");
            ok = false;
        } else if (found.size() > 1) {
            std::string names;
            for (const DirEntry* e : found)
                names += (names.empty() ? "" : ", ") + ShownName(ctx.s.CalcType, *e);
            ctx.host.Error("Error: " + name + " names several variables (" + names +
                           "); give the folder, as in " + ShownName(ctx.s.CalcType, *found[0]) +
                           ".");
            ok = false;
        } else {
            wanted.push_back(found.front());
        }
    }
    return ok;
}

int RunGet(CommandContext& ctx) {
    if (!ctx.options.dir.empty() && ::chdir(ctx.options.dir.c_str()) != 0) {
        ctx.host.Error("Error: cannot write into " + ctx.options.dir + ": " + std::strerror(errno));
        return 1;
    }
    ApplyModel(ctx);
    const RequestOptions wait = RequestWait(ctx.options);
    bool failed = false;
    RunBusy(ctx, [&] {
        Directory d;
        std::vector<const DirEntry*> wanted;
        if (!ListCalculator(ctx, d)) {
            failed = true;
            return;
        }
        // The names it holds are fetched even when some are not there.
        if (!Choose(ctx, d, wanted)) failed = true;
        if (wanted.empty()) {
            if (ctx.options.all) ctx.host.Note("The calculator holds no variables.");
            return;
        }
        // A listing with damaged entries left out is not all the calculator holds.
        if (d.damagedEntries > 0) failed = true;
        if (!ctx.options.group.empty()) {
            if (!FetchGroupFile(ctx, wanted, ctx.options.group,
                                ctx.options.all ? d.damagedEntries : 0))
                failed = true;
            ctx.host.SetStatus("Ready.");
            return;
        }
        for (const DirEntry* e : wanted) {
            if (!ReadyForNextRequest(ctx)) return;
            const RequestResult r = RequestVariable(ctx.s, ctx.host, *e, wait);
            if (r == RequestResult::Done) continue;
            failed = true;
            // The calculator gone: said once, not once for each name still to come.
            if (CalculatorGone(ctx.s, r)) break;
        }
        ctx.host.SetStatus("Ready.");
    });
    return ExitCodeFor(ctx, failed);
}

bool CheckGet(CliOptions& o, std::string& error) {
    if (o.all == !o.args.empty()) {
        error = o.all ? "get --all takes no names" : "get needs a NAME or --all";
        return false;
    }
    return true;
}

const OptionSpec kGetOptions[] = {
    {"--all", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.all = true;
         return true;
     }},
    {"--group", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.group = v;
         return true;
     }},
    {"--dir", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.dir = v;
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

extern const CommandInfo kGetCommand = {
    "get",
    "get [OPTIONS] NAME... | --all",
    "Fetch variables by name, without the calculator's link menu.",
    R"(Lists the calculator, then asks for each NAME as ls shows it (on the TI-89/92 family
"folder/name", or the bare name for the main folder). Each variable goes into a file named as
receive names it, with the same rules: safe names, nothing replaced without --overwrite, a
damaged variable not saved; the files written are printed on stdout. --all fetches every
variable; --group FILE puts them all in one group file instead (the group extension is added
when FILE has no '.'). A name the calculator does not hold is an error; the others are still
fetched. A group that does not come whole (a variable damaged, the cable lost) is not
written; with --keep-partial what came goes into FILE-partial (g-partial.83G), and the exit
code is 1 all the same.

Options:
  --all           every variable the calculator holds
  --group FILE    all in one group file
  --keep-partial  keep what came of an unfinished group, as FILE-partial
  --dir DIR       write the files into DIR
  --model MODEL   the calculator on the cable (ti83, ti86, ti89, ti92, ti92p, ti83p,
                  ti84p, ti84pcse, ti89t, v200)

Examples:
  quenbix-cli --device /dev/ttyUSB0 get --model ti89 main/hello games/tetris
  quenbix-cli --port 0 get --all --group everything
)",
    kGetOptions,
    0,
    -1,
    true,
    RunGet,
    CheckGet,
};

} // namespace quenbix::cli
