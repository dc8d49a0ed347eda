// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/parallel_transfers.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "link/link_state.h"

namespace quenbix {
namespace {

void Signal(int fd) {
    if (fd < 0) return;
    const std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}

} // namespace

struct ParallelTransfers::Slot {
    LinkState* s = nullptr;
    std::function<void()> run;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    // Readable once stopped: the transfer's waits that sleep in the kernel watch it. An eventfd
    // stays readable once written, which is what a stop needs.
    int fd = -1;
};

ParallelTransfers::ParallelTransfers(std::size_t atOnce) : atOnce_(atOnce) {
    doneFd_ = eventfd(0, EFD_CLOEXEC);
}

ParallelTransfers::~ParallelTransfers() {
    for (auto& slot : slots_) {
        if (slot->fd >= 0) close(slot->fd);
    }
    if (doneFd_ >= 0) close(doneFd_);
}

std::size_t ParallelTransfers::Add(LinkState& s, std::function<void()> run) {
    auto slot = std::make_unique<Slot>();
    slot->s = &s;
    slot->run = std::move(run);
    // Without a descriptor the waits still see the flag, at their next time-out.
    slot->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.StopRequest = &slot->stop;
    s.StopFd = slot->fd;
    slots_.push_back(std::move(slot));
    return slots_.size() - 1;
}

void ParallelTransfers::Stop(std::size_t index) {
    if (index >= slots_.size()) return;
    Slot& slot = *slots_[index];
    if (slot.stop.exchange(true)) return;
    Signal(slot.fd);
}

void ParallelTransfers::StopAll() {
    // First, so that a worker whose transfer ends on its stop takes no other one.
    allStopped_ = true;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        Stop(i);
}

bool ParallelTransfers::Stopped(std::size_t index) const {
    return index < slots_.size() && slots_[index]->stop.load();
}

bool ParallelTransfers::Started(std::size_t index) const {
    return index < slots_.size() && slots_[index]->started.load();
}

void ParallelTransfers::Work() {
    for (;;) {
        const std::size_t i = next_.fetch_add(1);
        if (i >= slots_.size()) break;
        Slot& slot = *slots_[i];
        if (allStopped_.load() || slot.stop.load()) continue;
        slot.started = true;
        slot.run();
    }
    Signal(doneFd_);
}

void ParallelTransfers::Run(int outsideStopFd) {
    next_ = 0;
    allStopped_ = false;
    const std::size_t threads = atOnce_ == 0 || atOnce_ > slots_.size() ? slots_.size() : atOnce_;
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([this] { Work(); });
    // Waits for the workers to end, and passes an outside stop on to every transfer.
    std::size_t ended = 0;
    bool outsideSeen = false;
    while (ended < threads && doneFd_ >= 0) {
        pollfd p[2] = {{doneFd_, POLLIN, 0}, {outsideStopFd, POLLIN, 0}};
        const nfds_t n = outsideStopFd >= 0 && !outsideSeen ? 2 : 1;
        if (poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            outsideSeen = true;
            StopAll();
        }
        if ((p[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            if (read(doneFd_, &count, sizeof count) == sizeof count) ended += count;
        }
    }
    for (std::thread& w : workers)
        w.join();
}

} // namespace quenbix
