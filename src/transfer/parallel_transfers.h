// SPDX-License-Identifier: GPL-3.0-or-later
// Several transfers at once: each runs on a thread of its own, with its own link state, cable
// and host, which nothing else touches while it runs. Each has a stop of its own (a flag and a
// descriptor its waits sleep on), so that one can be stopped alone or all at once, from any
// thread, and a stop takes effect within the waits' usual milliseconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace quenbix {

struct LinkState;

class ParallelTransfers {
  public:
    // At most atOnce transfers run at the same time (0: all of them).
    explicit ParallelTransfers(std::size_t atOnce = 0);
    ~ParallelTransfers();
    ParallelTransfers(const ParallelTransfers&) = delete;
    ParallelTransfers& operator=(const ParallelTransfers&) = delete;

    // Adds a transfer: run is called on a thread of its own and does the whole transfer on s.
    // The link state's StopRequest and StopFd are pointed at this transfer's own stop. Returns
    // its index for Stop. Not while Run runs.
    std::size_t Add(LinkState& s, std::function<void()> run);

    // Runs every transfer added and returns when each has ended. A stop that comes through
    // outsideStopFd (becomes readable: a signal handler's self-pipe), unless -1, stops them all.
    void Run(int outsideStopFd = -1);

    // Safe from any thread, also from within a transfer. A transfer stopped before its turn
    // never starts.
    void Stop(std::size_t index);
    void StopAll();

    bool Stopped(std::size_t index) const;
    // Whether the transfer's run was called (false for one stopped before its turn).
    bool Started(std::size_t index) const;
    std::size_t Count() const { return slots_.size(); }

  private:
    struct Slot;
    void Work();

    std::size_t atOnce_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> allStopped_{false}; // raised before any one transfer's own stop
    int doneFd_ = -1; // written by each thread that has no transfer left to take
};

} // namespace quenbix
