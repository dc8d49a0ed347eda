// SPDX-License-Identifier: GPL-3.0-or-later
#include "link_bench.h"

#include <unistd.h>

#include <cstdlib>

#include "cables/socket_cable.h"
#include "cables/sys_io.h"

namespace quenbix::bench {

void PolledSilentPort::Out(std::uint16_t, std::uint8_t) {
    (void)getppid();
}

std::uint8_t PolledSilentPort::In(std::uint16_t) {
    (void)getppid();
    return kLinesMask;
}

SocketPair::SocketPair() {
    CableOpenResult opened = SocketCable::Connect(SystemIo(), listener.path);
    cable = std::move(opened.port);
    if (cable) peerFd = listener.Accept();
}

double SilenceSeconds() {
    const char* text = std::getenv("QUENBIX_BENCH_SILENCE");
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 5.0;
}

} // namespace quenbix::bench
