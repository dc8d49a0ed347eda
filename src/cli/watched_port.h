// A port backend in front of another that notes when the cable last changed, so that a wait
// on a calculator that never answers can be given up after a time (--timeout).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "link/port.h"

namespace quenbix::cli {

class WatchedPort : public PortBackend {
  public:
    explicit WatchedPort(PortBackend& inner) : inner_(inner) { Touch(); }

    void Out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t address) override;
    bool Instant() const override { return inner_.Instant(); }
    bool Failed() const override { return inner_.Failed(); }
    std::string FailureText() const override { return inner_.FailureText(); }
    std::string Name() const override { return inner_.Name(); }

    // Counts from now, as if the cable had just changed (at the start of a command).
    void Touch() { lastChange_ = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::duration QuietFor() const {
        return std::chrono::steady_clock::now() - lastChange_;
    }

  private:
    PortBackend& inner_;
    int lastOut_ = -1;
    int lastIn_ = -1;
    std::chrono::steady_clock::time_point lastChange_;
};

} // namespace quenbix::cli
