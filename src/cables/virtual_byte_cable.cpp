// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/virtual_byte_cable.h"

namespace quenbix {
namespace {

// Steps the cable moves on its own in one write: far more than a byte of the handshake needs,
// so that a calculator taking its bytes takes them within the write.
constexpr long kWriteSteps = 200'000;
constexpr int kSettleSteps = 8;
// Steps between two looks at the clock while a read waits.
constexpr int kStepsPerClockRead = 256;

} // namespace

// A few steps more let the calculator act on the byte just moved (its end of the last bit),
// as it would while the cable idles.
void VirtualByteCable::Settle() {
    for (int step = 0; step < kSettleSteps; ++step)
        Tick();
}

void VirtualByteCable::Tick() {
    calculatorDriven_ = static_cast<std::uint8_t>(calculator_.Step(cableDriven_) & 3);
    cableDriven_ = static_cast<std::uint8_t>(end_.Step(calculatorDriven_) & 3);
}

int VirtualByteCable::Write(const std::uint8_t* data, std::size_t count,
                            std::chrono::milliseconds) {
    for (std::size_t i = 0; i < count; ++i)
        end_.Queue(data[i]);
    for (long step = 0; step < kWriteSteps && end_.Sending(); ++step)
        Tick();
    Settle();
    return static_cast<int>(count);
}

int VirtualByteCable::Read(std::uint8_t* data, std::size_t count,
                           std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto& received = end_.Received();
    for (int step = 1; received.empty(); ++step) {
        Tick();
        if (step % kStepsPerClockRead == 0 && std::chrono::steady_clock::now() >= end) break;
    }
    if (!received.empty()) Settle();
    std::size_t got = 0;
    while (got < count && !received.empty()) {
        data[got++] = received.front();
        received.pop_front();
    }
    return static_cast<int>(got);
}

} // namespace quenbix
