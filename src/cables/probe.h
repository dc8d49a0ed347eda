// SPDX-License-Identifier: GPL-3.0-or-later
// The cable probe: tells the user, in plain words, whether the cable can be opened, whether
// its lines follow what the PC drives, and whether a calculator answers at the other end.
// It takes a bounded time and leaves both lines released.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cables/cable_open.h"

namespace quenbix {

class PortBackend;
class ByteCable;

enum class ProbeVerdict {
    DeviceMissing,    // no such device, driver not loaded, nothing at that address
    NoPermission,     // the user is not in the group that may open it
    DeviceBusy,       // another program holds it
    CannotOpen,       // any other reason it could not be opened
    CableFailed,      // the device or the other program failed during the probe
    LineHeldLow,      // a line reads low while the PC releases it
    LinesDoNotFollow, // a line the PC pulls low does not read low: no link cable there
    NoCalculator,     // the cable works, nothing answers
    CalculatorIdle,   // a calculator answered and is idle
    // Byte cables, which do the handshake themselves: only the cable itself can be seen.
    CableFound,   // the cable answers as this kind of cable does
    NotThisCable, // the device answers, but not as this kind of cable
    CannotTell,   // the device opened, and shows nothing that tells what is attached
};

struct ProbeReport {
    ProbeVerdict verdict = ProbeVerdict::CannotOpen;
    std::string text; // what the user reads
};

constexpr std::chrono::milliseconds kProbeTimeLimit{2000};

// Probes an open cable whose lines are driven at outPort and sensed at inPort.
ProbeReport ProbeCable(PortBackend& port, std::uint16_t outPort, std::uint16_t inPort,
                       std::chrono::milliseconds limit = kProbeTimeLimit);

// Opens the chosen cable first, so that a failure to open is a verdict too; the register
// addresses follow choice.portNum as in the link state.
ProbeReport ProbeCable(const CableChoice& choice,
                       std::chrono::milliseconds limit = kProbeTimeLimit);
ProbeReport ProbeCable(const CableChoice& choice, SysIo& io, const SystemRoots& roots,
                       std::chrono::milliseconds limit = kProbeTimeLimit);

// A byte cable: what its opening showed (a gray cable's modem lines, a SilverLink's pipes).
ProbeReport ProbeByteCable(ByteCable& cable);

// A short stable name for scripts: "calculator-idle", "no-permission", ...
const char* ProbeVerdictName(ProbeVerdict verdict);

} // namespace quenbix
