// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/probe.h"

#include <algorithm>

#include "cables/gray_cable.h"
#include "cables/silverlink.h"
#include "cables/sys_io.h"
#include "link/delay.h"
#include "link/link_state.h"
#include "link/port.h"

namespace quenbix {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long each step may take, at most (and never past the probe's own limit). A line the PC
// drives reads back at once on a port, within a USB round trip on an adapter; a calculator at
// its home screen answers a bit within milliseconds.
// A shorter limit shortens every step alike, so that none is left without time.
constexpr milliseconds kFollowWithin{50};
constexpr milliseconds kAnswerWithin{300};
constexpr milliseconds kReleaseWithin{300};
constexpr milliseconds kAllSteps =
    kFollowWithin + 2 * (kFollowWithin + kAnswerWithin + kReleaseWithin);

struct Line {
    const char* name;
    std::uint8_t pull;  // the value written to pull this line low alone
    std::uint8_t inBit; // its bit in the input register
    std::uint8_t otherBit;
};
constexpr Line kLines[2] = {{"line 0", 2, kLine0In, kLine1In}, {"line 1", 1, kLine1In, kLine0In}};

class Prober {
  public:
    Prober(PortBackend& port, std::uint16_t outPort, std::uint16_t inPort, milliseconds limit)
        : port_(port), out_(outPort), in_(inPort), deadline_(Clock::now() + limit),
          scale_(std::clamp(static_cast<double>(limit.count()) / kAllSteps.count(), 0.0, 1.0)) {}

    ProbeReport Run();

  private:
    // Reads the lines until done(lines) holds or within has passed; returns the last lines read.
    template <class Done> int ReadUntil(milliseconds within, Done done) {
        const auto scaled = std::chrono::duration_cast<Clock::duration>(within * scale_);
        const auto end = std::min(deadline_, Clock::now() + scaled);
        PollBackoff backoff(port_.Instant());
        int lines = Read();
        while (!done(lines) && !port_.Failed() && Clock::now() < end) {
            const int now = Read();
            backoff.AfterPoll(now != lines);
            lines = now;
        }
        return lines;
    }
    int Read() { return port_.In(in_) & kLinesMask; }
    void Drive(std::uint8_t value) { port_.Out(out_, value); }
    std::string Named(const std::string& text) const { return port_.Name() + ": " + text; }
    ProbeReport Released(ProbeVerdict verdict, const std::string& text);
    ProbeReport HeldLow(int lines, bool afterAnswer);

    PortBackend& port_;
    std::uint16_t out_;
    std::uint16_t in_;
    Clock::time_point deadline_;
    double scale_;
};

ProbeReport Prober::Released(ProbeVerdict verdict, const std::string& text) {
    Drive(3);
    if (port_.Failed()) return {ProbeVerdict::CableFailed, port_.FailureText()};
    return {verdict, text};
}

ProbeReport Prober::HeldLow(int lines, bool afterAnswer) {
    std::string text;
    if (lines == 0) {
        text = "both lines read low while the PC releases them. No link cable seems attached "
               "(a serial port reads unconnected lines as low), the cable is faulty, or the "
               "calculator is busy.";
    } else {
        text = std::string((lines & kLine0In) ? "line 1" : "line 0") +
               (afterAnswer ? " stays low after the PC released its line: the calculator did "
                              "not finish the handshake. Press ON on the calculator and try "
                              "again."
                            : " is held low at the other end while the PC releases both "
                              "lines: the calculator is sending (stop it on the calculator), "
                              "or the cable is faulty.");
    }
    return Released(ProbeVerdict::LineHeldLow, Named(text));
}

ProbeReport Prober::Run() {
    Drive(3);
    int lines = ReadUntil(kFollowWithin, [](int l) { return l == kLinesMask; });
    if (port_.Failed()) return Released(ProbeVerdict::CableFailed, {});
    if (lines != kLinesMask) return HeldLow(lines, false);

    // Each line in turn is pulled low as for the first bit of a byte: on a link cable it reads
    // low, and a calculator answers by pulling the other line. The bit is then finished as
    // the handshake finishes it; the calculator drops the part of a byte it got when its own
    // link time-out runs out, as it does after any broken-off transfer.
    bool answered = false;
    for (const Line& line : kLines) {
        Drive(line.pull);
        lines = ReadUntil(kFollowWithin, [&](int l) { return (l & line.inBit) == 0; });
        if (port_.Failed()) return Released(ProbeVerdict::CableFailed, {});
        if (lines & line.inBit) {
            return Released(ProbeVerdict::LinesDoNotFollow,
                            Named(std::string(line.name) +
                                  " does not follow: the PC pulls it low but it still reads "
                                  "released. No link cable seems attached to this port, or the "
                                  "cable is in another port."));
        }
        lines = ReadUntil(kAnswerWithin, [&](int l) { return (l & line.otherBit) == 0; });
        if (port_.Failed()) return Released(ProbeVerdict::CableFailed, {});
        const bool answer = (lines & line.otherBit) == 0;
        answered = answered || answer;
        Drive(3);
        lines = ReadUntil(kReleaseWithin, [](int l) { return l == kLinesMask; });
        if (port_.Failed()) return Released(ProbeVerdict::CableFailed, {});
        if (lines != kLinesMask) return HeldLow(lines, answer);
    }
    if (answered) {
        return Released(ProbeVerdict::CalculatorIdle,
                        Named("the cable works and a calculator answers: it is attached and "
                              "idle, ready for a transfer."));
    }
    return Released(ProbeVerdict::NoCalculator,
                    Named("the cable works (both lines follow), but no calculator answers. "
                          "Check that the calculator is switched on and at its home screen, "
                          "and that the plug is pushed all the way into its link port."));
}

ProbeVerdict VerdictOf(CableError kind) {
    switch (kind) {
    case CableError::Missing:
        return ProbeVerdict::DeviceMissing;
    case CableError::Permission:
        return ProbeVerdict::NoPermission;
    case CableError::Busy:
        return ProbeVerdict::DeviceBusy;
    default:
        return ProbeVerdict::CannotOpen;
    }
}

} // namespace

ProbeReport ProbeCable(PortBackend& port, std::uint16_t outPort, std::uint16_t inPort,
                       std::chrono::milliseconds limit) {
    ProbeReport report = Prober(port, outPort, inPort, limit).Run();
    if (report.verdict == ProbeVerdict::CableFailed && report.text.empty()) {
        report.text = port.Name() + ": the cable failed.";
    }
    return report;
}

ProbeReport ProbeCable(const CableChoice& choice, std::chrono::milliseconds limit) {
    return ProbeCable(choice, SystemIo(), {}, limit);
}

ProbeReport ProbeCable(const CableChoice& choice, SysIo& io, const SystemRoots& roots,
                       std::chrono::milliseconds limit) {
    CableOpenResult opened = OpenCable(choice, io, roots);
    if (opened.bytes) return ProbeByteCable(*opened.bytes);
    if (!opened.port) return {VerdictOf(opened.kind), opened.error};
    LinkState s;
    s.PortNum = static_cast<std::int16_t>(choice.portNum);
    SelectPort(s); // no backend in s yet: only derives the addresses
    return ProbeCable(*opened.port, s.OutPort, s.InPort, limit);
}

ProbeReport ProbeByteCable(ByteCable& cable) {
    if (cable.Failed()) return {ProbeVerdict::CableFailed, cable.FailureText()};
    if (auto* gray = dynamic_cast<GrayCable*>(&cable)) {
        const std::string path = cable.Name().substr(std::string("gray:").size());
        const std::string text = GrayLinesText(gray->Lines(), path);
        switch (gray->Lines()) {
        case GrayLines::Gray:
            return {ProbeVerdict::CableFound, text};
        case GrayLines::Unknown:
            return {ProbeVerdict::CannotTell, text};
        default:
            return {ProbeVerdict::NotThisCable, text};
        }
    }
    if (dynamic_cast<SilverLink*>(&cable)) {
        return {ProbeVerdict::CableFound,
                cable.Name() + ": the SilverLink is open and its pipes answer. Whether a "
                               "calculator is at its end shows at the first transfer."};
    }
    return {ProbeVerdict::CannotTell, cable.Name() + ": the cable is open."};
}

const char* ProbeVerdictName(ProbeVerdict verdict) {
    switch (verdict) {
    case ProbeVerdict::DeviceMissing:
        return "device-missing";
    case ProbeVerdict::NoPermission:
        return "no-permission";
    case ProbeVerdict::DeviceBusy:
        return "device-busy";
    case ProbeVerdict::CannotOpen:
        return "cannot-open";
    case ProbeVerdict::CableFailed:
        return "cable-failed";
    case ProbeVerdict::LineHeldLow:
        return "line-held-low";
    case ProbeVerdict::LinesDoNotFollow:
        return "lines-do-not-follow";
    case ProbeVerdict::NoCalculator:
        return "no-calculator";
    case ProbeVerdict::CalculatorIdle:
        return "calculator-idle";
    case ProbeVerdict::CableFound:
        return "cable-found";
    case ProbeVerdict::NotThisCable:
        return "not-this-cable";
    case ProbeVerdict::CannotTell:
        return "cannot-tell";
    }
    return "unknown";
}

} // namespace quenbix
