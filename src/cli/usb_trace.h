// SPDX-License-Identifier: GPL-3.0-or-later
// --trace on the calculator's own USB port: every bulk transfer, each way, in hex on stderr,
// in front of the cable ("usb out 9: 00 00 00 04 01 00 00 04 00").
#pragma once

#include <cstdio>

#include "link/usb_pipe.h"

namespace quenbix::cli {

class UsbTrace : public UsbPipe {
  public:
    UsbTrace(UsbPipe& inner, std::FILE* out) : inner_(inner), out_(out) {}

    PipeResult Send(const std::uint8_t* data, std::size_t count,
                    std::chrono::milliseconds timeout) override;
    PipeResult Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                       std::chrono::milliseconds timeout) override;
    std::string FailureText() const override { return inner_.FailureText(); }
    std::string Name() const override { return inner_.Name(); }
    bool Gone() const override { return inner_.Gone(); }
    std::uint64_t Transfers() const override { return inner_.Transfers(); }

  private:
    void Line(const char* way, const std::uint8_t* data, std::size_t count);
    UsbPipe& inner_;
    std::FILE* out_;
};

} // namespace quenbix::cli
