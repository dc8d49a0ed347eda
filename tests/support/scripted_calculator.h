// SPDX-License-Identifier: GPL-3.0-or-later
// A calculator's end of the virtual cable that follows a script: send these bytes, then take
// so many bytes from the PC, and so on. For conversations the tests spell out byte by byte.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "cables/virtual_line.h"

namespace quenbix::test {

using Bytes = std::vector<std::uint8_t>;

// A packet as it goes over the wire: id, command, length, and for data the data and checksum.
Bytes Packet(std::uint8_t id, std::uint8_t cmd, const Bytes& data = {}, bool withData = false);
Bytes DataPacket(std::uint8_t id, std::uint8_t cmd, const Bytes& data);
Bytes Concat(std::initializer_list<Bytes> parts);

class ScriptedCalculator : public LinePeer {
  public:
    std::uint8_t Step(std::uint8_t pcDriven) override;

    // Script steps, run in order.
    void Send(const Bytes& bytes) { steps_.push_back({true, bytes, 0}); }
    void Expect(std::size_t count) { steps_.push_back({false, {}, count}); }

    bool Done() const { return steps_.empty() && !end_.Sending(); }
    // Every byte received from the PC, in order.
    const Bytes& FromPc() const { return fromPc_; }
    LineEndpoint& Endpoint() { return end_; }

  private:
    struct ScriptStep {
        bool send;
        Bytes bytes;
        std::size_t count;
    };
    std::deque<ScriptStep> steps_;
    LineEndpoint end_;
    Bytes fromPc_;
    std::size_t expected_ = 0;
};

} // namespace quenbix::test
