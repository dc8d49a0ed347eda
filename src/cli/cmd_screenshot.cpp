// SPDX-License-Identifier: GPL-3.0-or-later
// screenshot [-o FILE] [--scale N]: the calculator's screen into a picture file.
#include "cli/commands.h"
#include "cli/screen_file.h"
#include "cli/terminal_host.h"
#include "link/link_state.h"
#include "transfer/screenshot.h"

namespace quenbix::cli {
namespace {

int RunScreenshot(CommandContext& ctx) {
    ctx.host.SetScreenOutput(ctx.options.output, ctx.options.scale);
    ctx.host.SetFirstWait("the calculator to take the screen request");
    RunBusy(ctx, [&] { HandleScreenShot(ctx.s, ctx.host); });
    return ExitCodeFor(ctx, ctx.host.LastStatus().rfind("Screen saved to ", 0) != 0);
}

// The output name is checked before the cable is touched: a wrong name is a usage error.
bool CheckScreenshotOptions(CliOptions& options, std::string& error) {
    if (options.output.empty()) options.output = "screenshot.png";
    if (!CanWrite(PictureFormatOf(options.output), error)) {
        error = "screenshot: " + options.output + ": " + error;
        return false;
    }
    if (options.scale != 1 && PictureFormatOf(options.output) != PictureFormat::Png) {
        error = "screenshot: --scale works for PNG only";
        return false;
    }
    return true;
}

const OptionSpec kScreenshotOptions[] = {
    {"-o,--output", true,
     [](CliOptions& o, const std::string& v, std::string&) {
         o.output = v;
         return true;
     }},
    {"--scale", true,
     [](CliOptions& o, const std::string& v, std::string& e) {
         return ReadWholeNumber(v, 1, 16, "--scale takes a whole number from 1 to 16", o.scale, e);
     }},
};

} // namespace

extern const CommandInfo kScreenshotCommand = {
    "screenshot",
    "screenshot [-o FILE] [--scale N]",
    "Save the calculator's screen as a PNG or PBM picture.",
    R"(The format follows FILE's extension: .png or .pbm. An existing FILE is replaced once the
whole picture has arrived; a stop or a failure leaves it as it was.
With --ti89-clip a TI-89/92 screen is cut to the TI-89's 160 x 100 pixels.

Options:
  -o, --output FILE   the picture file (default screenshot.png)
  --scale N           each pixel as N x N pixels, 1-16 (PNG only)

Example:
  quenbix-cli --port 0 screenshot -o screen.png --scale 3
)",
    kScreenshotOptions,
    0,
    0,
    true,
    RunScreenshot,
    CheckScreenshotOptions,
};

} // namespace quenbix::cli
