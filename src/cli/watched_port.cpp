#include "cli/watched_port.h"

namespace quenbix::cli {

void WatchedPort::Out(std::uint16_t address, std::uint8_t value) {
    if (value != lastOut_) {
        lastOut_ = value;
        Touch();
    }
    inner_.Out(address, value);
}

std::uint8_t WatchedPort::In(std::uint16_t address) {
    const std::uint8_t value = inner_.In(address);
    const int lines = value & kLinesMask;
    if (lines != lastIn_) {
        lastIn_ = lines;
        Touch();
    }
    return value;
}

} // namespace quenbix::cli
