// SPDX-License-Identifier: GPL-3.0-or-later
// The USB socket cable: an outside program (an emulator, a test harness) at the calculator's
// end of a direct USB link, listening on a Unix-domain SOCK_SEQPACKET socket. Each message is
// the bytes of one bulk transfer (sent: bulk OUT 0x02, received: bulk IN 0x81), never empty;
// the far end closing the socket is the calculator unplugged.
#pragma once

#include <memory>
#include <string>

#include "link/usb_pipe.h"

namespace quenbix {

class UsbSocketCable : public UsbPipe {
  public:
    // Connects to the program listening at path; null with error set when it cannot.
    static std::unique_ptr<UsbSocketCable> Connect(const std::string& path, std::string& error);
    ~UsbSocketCable() override;
    UsbSocketCable(const UsbSocketCable&) = delete;
    UsbSocketCable& operator=(const UsbSocketCable&) = delete;

    PipeResult Send(const std::uint8_t* data, std::size_t count,
                    std::chrono::milliseconds timeout) override;
    PipeResult Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                       std::chrono::milliseconds timeout) override;
    std::string FailureText() const override { return failure_; }
    bool Gone() const override { return gone_; }
    std::string Name() const override { return "usbsock:" + path_; }
    std::uint64_t Transfers() const override { return transfers_; }

  private:
    UsbSocketCable(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    PipeResult Fail(PipeResult result, std::string why);

    int fd_;
    std::string path_;
    std::string failure_;
    bool gone_ = false;
    std::uint64_t transfers_ = 0;
};

} // namespace quenbix
