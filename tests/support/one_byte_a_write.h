// SPDX-License-Identifier: GPL-3.0-or-later
// A byte cable driven as the link drove every byte cable before whole packets: the same
// cable, taking one byte a write (MaxWrite left at 1).
#pragma once

#include "link/byte_cable.h"

namespace quenbix::test {

class OneByteAWrite : public ByteCable {
  public:
    explicit OneByteAWrite(ByteCable& inner) : inner_(inner) {}
    int Write(const std::uint8_t* data, std::size_t count,
              std::chrono::milliseconds timeout) override {
        return inner_.Write(data, count, timeout);
    }
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) override {
        return inner_.Read(data, count, timeout);
    }
    bool Failed() const override { return inner_.Failed(); }
    std::string FailureText() const override { return inner_.FailureText(); }
    std::string Name() const override { return inner_.Name(); }

  private:
    ByteCable& inner_;
};

} // namespace quenbix::test
