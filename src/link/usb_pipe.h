// SPDX-License-Identifier: GPL-3.0-or-later
// A direct USB link to a calculator's own USB port: the bulk transfers its protocol travels in
// (src/dusb). The USB calculator through libusb, the USB socket an outside program listens on
// and the in-process virtual calculator each give one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quenbix {

enum class PipeResult {
    Ok,
    Timeout,   // nothing moved within the time
    Unplugged, // the calculator went away (a USB device gone, the socket's far end closed)
    Failed,    // anything else; FailureText says what
};

class UsbPipe {
  public:
    virtual ~UsbPipe() = default;

    // One bulk OUT transfer of exactly count bytes (never 0), waiting at most timeout.
    virtual PipeResult Send(const std::uint8_t* data, std::size_t count,
                            std::chrono::milliseconds timeout) = 0;
    // One bulk IN transfer of up to max bytes, waiting at most timeout for it; received is set
    // on every result (a USB time-out may come after part of the data).
    virtual PipeResult Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                               std::chrono::milliseconds timeout) = 0;

    // The text of the last failure, naming the cable ("usb:1-4: the calculator was unplugged").
    virtual std::string FailureText() const = 0;
    // A short name for messages: "usb:1-4", "usbsock:/tmp/calc", "virtual-usb:ti84pce".
    virtual std::string Name() const = 0;
    // Set once the calculator went away for good (unplugged, the socket closed).
    virtual bool Gone() const = 0;
    // Bulk transfers moved so far, both ways (for the benchmarks and the trace).
    virtual std::uint64_t Transfers() const { return 0; }
};

} // namespace quenbix
