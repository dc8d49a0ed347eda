// SPDX-License-Identifier: GPL-3.0-or-later
// What notes when the cable last changed, so that a wait on a calculator that never answers
// can be given up after a time (--timeout): line cables by the link's count of waits their
// lines ended (nothing stands in front of a port access), byte cables by the bytes they move.
// The clock is read only when asked, at the event pump, which is as fine as a timeout in
// seconds needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "link/byte_cable.h"
#include "link/port.h"

namespace quenbix {
struct LinkState;
}

namespace quenbix::cli {

class CableWatch {
  public:
    virtual ~CableWatch() = default;
    // Counts from now, as if the cable had just changed (at the start of a command, after a
    // question was answered).
    void Touch();
    // How long the cable has been quiet, as far as the last call of QuietFor can tell: a
    // change since then counts as made now.
    std::chrono::steady_clock::duration QuietFor();
    // Changes seen so far.
    virtual unsigned long Changes() const = 0;
    virtual std::string CableName() const = 0;

  private:
    unsigned long changesSeen_ = 0;
    std::chrono::steady_clock::time_point lastChange_ = std::chrono::steady_clock::now();
};

// A line cable, watched through the link state's LineEvents.
class WatchedPort : public CableWatch {
  public:
    WatchedPort(PortBackend& port, const LinkState& s) : port_(port), s_(s) { Touch(); }
    unsigned long Changes() const override;
    std::string CableName() const override { return port_.Name(); }

  private:
    PortBackend& port_;
    const LinkState& s_;
};

class WatchedBytes : public ByteCable, public CableWatch {
  public:
    explicit WatchedBytes(ByteCable& inner) : inner_(inner) {}

    int Write(const std::uint8_t* data, std::size_t count,
              std::chrono::milliseconds timeout) override;
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) override;
    std::size_t MaxWrite() const override { return inner_.MaxWrite(); }
    bool Failed() const override { return inner_.Failed(); }
    std::string FailureText() const override { return inner_.FailureText(); }
    std::string Name() const override { return inner_.Name(); }
    std::string CableName() const override { return inner_.Name(); }
    ByteCable& Inner() { return inner_; }
    unsigned long Changes() const override { return changes_; }

  private:
    ByteCable& inner_;
    unsigned long changes_ = 0;
};

} // namespace quenbix::cli
