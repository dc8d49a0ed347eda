// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's waits: its event pump (ui::EventPump) under a Qt application, as the
// dialog drives it. (2) The processor time per second of a silent GetByte on the virtual and the
// socket cable, beside a plain spin in the same run (goal: at most 0.1 % of a core). (4) Stop as
// the window system's reader thread delivers a click: an event posted from another thread during
// the silent wait, timed to the end of the call (goal: 10 ms; the worst of three).
// And that the pump costs a transfer nothing: 2,000 bytes sent over the socket cable through the
// desktop's pump beside the same through a plain 4 ms pump (desktop_over_plain, medians of 5).
// QT_QPA_PLATFORM chooses the window system (offscreen unless set; xcb under Xvfb or a desktop).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QProgressBar>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "link/packets.h"
#include "link/wire.h"
#include "link_bench.h"
#include "ui/event_pump.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

QApplication& App() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "quenbix_bench";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv); // lives to the end of the process
        // A window with a progress bar, as the dialog has during a transfer.
        auto* bar = new QProgressBar;
        bar->setRange(0, 100);
        bar->show();
        return a;
    }();
    return *app;
}

// The dialog's host as far as waiting goes: it pumps through the event pump and stops at the
// quiet host's time, or when a posted Stop runs.
class DesktopHost : public QuietHost {
  public:
    void PumpEvents() override {
        pump.Pump(*state);
        QuietHost::PumpEvents();
    }
    std::chrono::milliseconds PumpInterval() const override { return pump.Interval(*state); }
    ui::EventPump pump;
};

struct DesktopLink {
    explicit DesktopLink(PortBackend& port) {
        host.state = &s;
        s.Port = &port;
        s.Speed = 0;
        SelectPort(s);
        s.StopFd = host.pump.WakeFd();
        s.Transferring = 1;
    }
    bool appMade = (App(), true); // before the pump, which looks at the application's loop
    LinkState s;
    DesktopHost host;
};

double SilentShare(PortBackend& port, double seconds) {
    DesktopLink link(port);
    link.host.stopAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    GetByte(link.s, link.host);
    return (ThreadCpuSeconds() - cpu0) / Seconds(Clock::now() - start);
}

// A Stop posted 200 ms into the silent wait; ms from the post to the end of GetByte, or -1.
double StopMs(PortBackend& port) {
    DesktopLink link(port);
    link.host.stopAt = Clock::now() + std::chrono::seconds(3); // should it never arrive
    Clock::time_point posted{};
    std::thread clicker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        posted = Clock::now();
        QMetaObject::invokeMethod(
            &App(), [&] { StopTransfer(link.s); }, Qt::QueuedConnection);
    });
    GetByte(link.s, link.host);
    const auto end = Clock::now();
    clicker.join();
    if (end >= link.host.stopAt) return -1;
    return std::chrono::duration<double, std::milli>(end - posted).count();
}

void WithCable(int cable, const std::function<void(PortBackend&)>& use) {
    if (cable == 0) {
        vcalc::VirtualCalculator calc(vcalc::Model::Ti85);
        calc.InjectFault(vcalc::Fault::NeverAnswer);
        VirtualLine line(&calc);
        use(line);
        return;
    }
    SocketPair pair;
    if (!pair.cable || pair.peerFd < 0) return;
    use(*pair.cable);
    close(pair.peerFd);
}

const char* CableLabel(int cable) {
    return cable == 0 ? "virtual, desktop event pump" : "socket, desktop event pump";
}

void BM_SilentWaitDesktop(benchmark::State& state) {
    const int cable = static_cast<int>(state.range(0));
    double wait = -1, spin = 0;
    for (auto _ : state) {
        WithCable(cable, [&](PortBackend& port) { wait = SilentShare(port, SilenceSeconds()); });
        spin = SpinShare(0.5);
    }
    if (wait < 0) {
        state.SkipWithError("the cable could not be opened");
        return;
    }
    state.SetLabel(CableLabel(cable));
    state.counters["wait_core_percent"] = 100 * wait;
    state.counters["spin_core_percent"] = 100 * spin;
    state.counters["wait_over_spin"] = spin > 0 ? wait / spin : 0;
}
BENCHMARK(BM_SilentWaitDesktop)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StopLatencyDesktop(benchmark::State& state) {
    const int cable = static_cast<int>(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3 && worst >= 0; ++i) {
            double ms = -1;
            WithCable(cable, [&](PortBackend& port) { ms = StopMs(port); });
            worst = ms < 0 ? -1 : std::max(worst, ms);
        }
    }
    if (worst < 0) {
        state.SkipWithError("the transfer did not stop as it should");
        return;
    }
    state.SetLabel(CableLabel(cable));
    state.counters["stop_ms"] = worst;
    state.counters["over_goal"] = worst / 10.0;
}
BENCHMARK(BM_StopLatencyDesktop)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_SocketSendDesktop(benchmark::State& state) {
    constexpr int kBytes = 2000;
    std::vector<double> desktop, plain;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            desktop.push_back(SocketSendSeconds<DesktopLink>(kBytes));
            plain.push_back(SocketSendSeconds<BenchLink>(kBytes));
        }
    }
    if (std::min(*std::min_element(desktop.begin(), desktop.end()),
                 *std::min_element(plain.begin(), plain.end())) < 0) {
        state.SkipWithError("the bytes did not all arrive");
        return;
    }
    state.SetLabel("socket, 2,000 bytes sent");
    state.counters["desktop_bytes_per_s"] = 1 / Median(desktop);
    state.counters["plain_bytes_per_s"] = 1 / Median(plain);
    state.counters["desktop_over_plain"] = Median(desktop) / Median(plain);
}
BENCHMARK(BM_SocketSendDesktop)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
