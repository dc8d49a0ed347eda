// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scripted_calculator.h"

#include "link/packets.h"

namespace quenbix::test {

Bytes Packet(std::uint8_t id, std::uint8_t cmd, const Bytes& data, bool withData) {
    Bytes p = {id, cmd, static_cast<std::uint8_t>(data.size() & 0xFF),
               static_cast<std::uint8_t>(data.size() >> 8)};
    if (withData || !data.empty()) {
        p.insert(p.end(), data.begin(), data.end());
        const std::uint16_t sum = ChecksumOf(data.data(), data.size());
        p.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        p.push_back(static_cast<std::uint8_t>(sum >> 8));
    }
    return p;
}

Bytes DataPacket(std::uint8_t id, std::uint8_t cmd, const Bytes& data) {
    return Packet(id, cmd, data, true);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::uint8_t ScriptedCalculator::Step(std::uint8_t pcDriven) {
    const std::uint8_t drive = end_.Step(pcDriven);
    auto& in = end_.Received();
    while (!in.empty()) {
        fromPc_.push_back(in.front());
        in.pop_front();
        if (expected_ > 0) --expected_;
    }
    // Move on through the script when the current step is done.
    while (!steps_.empty() && !end_.Sending()) {
        ScriptStep& step = steps_.front();
        if (step.send) {
            if (step.bytes.empty()) {
                steps_.pop_front();
                continue;
            }
            for (std::uint8_t b : step.bytes)
                end_.Queue(b);
            step.bytes.clear();
            break;
        }
        if (step.count > 0) {
            expected_ = step.count;
            step.count = 0;
            break;
        }
        if (expected_ > 0) break;
        steps_.pop_front();
    }
    return drive;
}

} // namespace quenbix::test
