// SPDX-License-Identifier: GPL-3.0-or-later
// send FILE...: each file to a calculator waiting on its receive screen.
#include "cli/class_report.h"
#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/requests.h"
#include "transfer/send.h"

namespace quenbix::cli {
namespace {

// --silent: each file with requests to send, so the calculator need not be on its receive
// screen; each file is its own transmission.
int RunSendSilent(CommandContext& ctx) {
    bool failed = false;
    ctx.host.SetFirstWait("the calculator's answer to the request to send");
    ctx.host.LetRequestsWait();
    const RequestOptions wait = RequestWait(ctx.options);
    RunBusy(ctx, [&] {
        for (const std::string& file : ctx.options.args) {
            if (!ReadyForNextRequest(ctx)) break;
            ctx.s.PartCount = 1;
            const RequestResult r = SendSilent(ctx.s, ctx.host, file, wait);
            if (r == RequestResult::Done) {
                ReportSent(file);
                continue;
            }
            failed = true;
            if (r != RequestResult::Refused) break; // after a refusal the next file may fit
        }
        ctx.host.SetStatus("Ready.");
    });
    return ExitCodeFor(ctx, failed);
}

int RunSend(CommandContext& ctx) {
    if (ctx.options.archive) ctx.s.SendToArchive = 1;
    // The calculator's own USB port has no receive screen: every send goes as a request.
    if (ctx.options.silent || ctx.s.Usb) return RunSendSilent(ctx);
    LinkState& s = ctx.s;
    bool failed = false;
    ctx.host.SetFirstWait("the calculator to take the first variable header");
    RunBusy(ctx, [&] {
        for (const std::string& file : ctx.options.args) {
            s.PartCount = 1;
            const bool failedBefore = ctx.host.Failed();
            SendFile(s, ctx.host, file);
            if (!s.Transferring) {
                failed = true;
                break;
            }
            // A refused variable leaves the transfer going, as a failure.
            if (failedBefore || !ctx.host.Failed()) ReportSent(file);
        }
        if (!failed) {
            EndOfBatch(s, ctx.host,
                       ctx.options.args.size() == 1 ? EndRule::SingleFile : EndRule::Batch);
            if (!s.Transferring) failed = true;
        }
        ctx.host.SetStatus("Ready.");
    });
    return ExitCodeFor(ctx, failed);
}

const OptionSpec kSendOptions[] = {
    {"--silent", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.silent = true;
         return true;
     }},
    {"--archive", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.archive = true;
         return true;
     }},
};

} // namespace

extern const CommandInfo kSendCommand = {
    "send",
    "send [--silent] [--archive] FILE...",
    "Send calculator files to a calculator waiting to receive.",
    R"(Every variable of each file is sent in turn; the model is taken from each file's
signature. One file ends as a double-click does in the desktop program, several as the Send
button does (the end of transmission follows the last file, by the calculator's rules). The
first file that cannot be sent stops the rest. A file without the calculator signature is
sent only when the question "Continue?" is answered Yes (--yes).

With --silent the files go as requests to send (TI-83, TI-86, TI-89, TI-92, TI-92 Plus): the
calculator need not be on its receive screen, only on its home screen, and it replaces a
variable of the same name without asking. It refuses a variable that does not fit its free
memory, or one whose name is locked or archived there: that file is reported and the next one
is sent. The TI-82 and TI-85 take no silent send.

A TI-83 Plus family file keeps its archived flag on the way (a variable received archived goes
back to the archive). With --archive every variable goes to the archive (TI-83 Plus, TI-84 Plus
and their editions); the other models take no archive flag over the link, and the files are not
sent. A calculator that holds a variable of the same name archived refuses it, and is reported.

A Flash application (.8xk, .89k, .9xk, .v2k) is sent block by block with its own progress. An
operating system (.8xu, .89u, .9xu, .v2u) is refused: replacing a calculator's system is not
something this program does.

On the calculator's own USB port (--cable usb, usbsock:PATH, virtual-usb:MODEL) every send is
a request to send: "**TI83F*" files to the TI-84 Plus family and CE, "**TI89**" files to the
TI-89 Titanium, to RAM (or with --archive to the archive). Flash applications and OS files are
refused there.

Options:
  --silent   send without the calculator's receive screen
  --archive  store the variables in the calculator's archive

Example:
  quenbix-cli --port 0 send prog.85p list.85l
  quenbix-cli --device /dev/ttyUSB0 send --silent game.89p
  quenbix-cli --cable virtual:ti84p send --archive prog.8xp
  quenbix-cli --cable virtual:ti85 --vcalc-dump /tmp/got send prog.85p
  quenbix-cli --cable usb send --archive prog.8xp
)",
    kSendOptions,
    1,
    -1,
    true,
    RunSend,
};

} // namespace quenbix::cli
