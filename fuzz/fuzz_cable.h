// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's end of a byte cable, played from a fuzz input: every byte the PC reads is
// the next byte of the input, every byte it writes is taken and dropped. At the end of the
// input the cable fails, as an unplugged one does, so that no wait outlasts the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/byte_cable.h"

namespace quenbix::fuzz {

class FuzzCable : public ByteCable {
  public:
    explicit FuzzCable(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    int Write(const std::uint8_t*, std::size_t count, std::chrono::milliseconds) override {
        return count > 0 ? 1 : 0;
    }
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds) override {
        if (count == 0) return 0;
        if (at_ >= bytes_.size()) return -1;
        data[0] = bytes_[at_++];
        return 1;
    }
    bool Failed() const override { return at_ >= bytes_.size(); }
    std::string FailureText() const override { return "the fuzz input ended"; }
    std::string Name() const override { return "fuzz"; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

} // namespace quenbix::fuzz
