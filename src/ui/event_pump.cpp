// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "link/link_state.h"

namespace quenbix::ui {
namespace {

bool IsEventFd(int fd) {
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    return n > 0 && std::string(link, static_cast<std::size_t>(n)) == "anon_inode:[eventfd]";
}

// The main context's descriptors as its last iteration polled them, and the time that
// iteration found until its next timer (-1: none).
int QueryContext(std::array<GPollFD, 16>& fds, int& timeoutMs) {
    gint timeout = -1;
    const int n = g_main_context_query(g_main_context_default(), G_MAXINT, &timeout, fds.data(),
                                       static_cast<gint>(fds.size()));
    timeoutMs = timeout;
    return std::min<int>(n, static_cast<int>(fds.size()));
}

// The glib main context's wake-up: the one event descriptor among those it polls. Qt's
// dispatcher writes it for every posted event and for every batch the window system's reader
// thread queues; its iteration in processEvents reads it empty again.
int FindWakeFd() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib") ||
        !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return -1;
    std::array<GPollFD, 16> fds{};
    int timeout = 0;
    int found = -1;
    const int n = QueryContext(fds, timeout);
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].events & G_IO_IN) || !IsEventFd(fds[i].fd)) continue;
        if (found >= 0) return -1; // more than one: which wakes us is not known
        found = fds[i].fd;
    }
    return found;
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

} // namespace

EventPump::EventPump() : wakeFd_(FindWakeFd()) {}

void EventPump::Pump(const LinkState& s) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lineEvents_ = s.LineEvents;
    if (wakeFd_ < 0) return;
    std::array<GPollFD, 16> fds{};
    int timeout = -1;
    QueryContext(fds, timeout);
    // A timer that was due, or an event that came during the pump, is looked at again soon.
    untilTimer_ = timeout < 0
                      ? longest_
                      : std::clamp(std::chrono::milliseconds{timeout}, kBusyInterval, longest_);
}

std::chrono::milliseconds EventPump::Interval(const LinkState& s) const {
    if (wakeFd_ < 0) return kBusyInterval;
    // An event waits (a click, a posted repaint): empty the queue now.
    if (Readable(wakeFd_)) return std::chrono::milliseconds{0};
    // The calculator moved since the last pump: its waits may not sleep at all, so the queue
    // is emptied on the clock as well.
    return s.LineEvents != lineEvents_ ? kBusyInterval : untilTimer_;
}

} // namespace quenbix::ui
