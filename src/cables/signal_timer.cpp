// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/signal_timer.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace quenbix {
namespace {

extern "C" void OnTimerSignal(int) {}

// SIGRTMIN, taken only while nobody else handles it.
bool SignalReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        struct sigaction old {};
        if (sigaction(SIGRTMIN, nullptr, &old) != 0) return;
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) return;
        struct sigaction sa {};
        sa.sa_handler = OnTimerSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the interrupted call returns EINTR
        ready = sigaction(SIGRTMIN, &sa, nullptr) == 0;
    });
    return ready;
}

} // namespace

SignalTimer::SignalTimer(std::chrono::microseconds after) {
    if (after.count() <= 0 || !SignalReady()) return;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGRTMIN;
    // sigev_notify_thread_id is newer than this C library's headers: the field behind it.
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000);
    spec.it_value.tv_nsec = static_cast<long>(after.count() % 1'000'000) * 1000;
    if (timer_settime(timer, 0, &spec, nullptr) != 0) {
        timer_delete(timer);
        return;
    }
    timer_ = timer;
    armed_ = true;
}

SignalTimer::~SignalTimer() {
    if (armed_) timer_delete(static_cast<timer_t>(timer_));
}

} // namespace quenbix
