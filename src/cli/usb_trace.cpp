// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/usb_trace.h"

namespace quenbix::cli {

void UsbTrace::Line(const char* way, const std::uint8_t* data, std::size_t count) {
    std::fprintf(out_, "usb %s %zu:", way, count);
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(out_, " %02X", data[i]);
    std::fputc('\n', out_);
}

PipeResult UsbTrace::Send(const std::uint8_t* data, std::size_t count,
                          std::chrono::milliseconds timeout) {
    const PipeResult r = inner_.Send(data, count, timeout);
    if (r == PipeResult::Ok) Line("out", data, count);
    return r;
}

PipeResult UsbTrace::Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                             std::chrono::milliseconds timeout) {
    const PipeResult r = inner_.Receive(data, max, received, timeout);
    if (received > 0) Line("in", data, received);
    return r;
}

} // namespace quenbix::cli
