// probe: is a calculator answering on the cable?
#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_host.h"

#if __has_include("link/probe.h")
#include "link/probe.h"
#define QUENBIX_HAVE_PROBE 1
#endif

namespace quenbix::cli {
namespace {

int RunProbe(CommandContext& ctx) {
#ifdef QUENBIX_HAVE_PROBE
#error "wire probe to the link layer"
#else
    ctx.host.Error("probe is not available in this build.");
    return 1;
#endif
}

} // namespace

extern const CommandInfo kProbeCommand = {
    "probe",
    "probe",
    "Tell whether a calculator answers on the cable.",
    R"(Opens the cable and watches its lines; prints what it found and what to check. Exit code 0
when a calculator answered, 1 otherwise.

Example:
  quenbix-cli --device /dev/ttyUSB0 probe
)",
    "",
    0,
    0,
    true,
    RunProbe,
};

} // namespace quenbix::cli
