// SPDX-License-Identifier: GPL-3.0-or-later
// The gray serial cable: a small computer in the cable does the bit handshake, the PC speaks
// to it as to any serial device at 9600 baud, 8 data bits, no parity, one stop bit, raw, with
// no flow control. DTR and RTS power the cable and stay raised while it is open.
#pragma once

#include <chrono>
#include <string>

#include "cables/cable_open.h"
#include "link/byte_cable.h"

namespace quenbix {

class SysIo;

// What the modem lines tell of the cable once DTR and RTS are raised: a powered gray cable
// asserts DSR and leaves CTS off.
enum class GrayLines {
    Unknown, // the device has no modem lines to read (a pseudo-terminal, some adapters)
    Gray,    // DSR on, CTS off: a gray cable
    Nothing, // DSR and CTS off: nothing attached, or no power reaches it
    BothOn,  // DSR and CTS on: a black cable at idle lines, or a modem; not a gray cable
    CtsOnly, // CTS on alone: not a gray cable
};

class GrayCable : public ByteCable {
  public:
    // Opens the serial device at path and sets it up; a message naming the device and the fix
    // when that fails.
    static CableOpenResult Open(SysIo& io, const std::string& path);
    ~GrayCable() override;
    GrayCable(const GrayCable&) = delete;
    GrayCable& operator=(const GrayCable&) = delete;

    int Write(const std::uint8_t* data, std::size_t count,
              std::chrono::milliseconds timeout) override;
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) override;
    // The tty takes any amount; 32 bytes (about 33 ms at 9600 baud) spare system calls and
    // keep Stop and the progress meter as fine-grained as the SilverLink's packets do.
    std::size_t MaxWrite() const override { return 32; }
    bool Failed() const override { return !failure_.empty(); }
    std::string FailureText() const override { return failure_; }
    std::string Name() const override { return "gray:" + path_; }

    // The modem lines as read just after DTR and RTS were raised.
    GrayLines Lines() const { return lines_; }

  private:
    GrayCable(SysIo& io, int fd, std::string path, GrayLines lines);
    void Fail(const char* what, int error);

    SysIo& io_;
    int fd_;
    std::string path_;
    GrayLines lines_;
    std::string failure_;
};

// The probe's text for what the lines told, naming the device.
std::string GrayLinesText(GrayLines lines, const std::string& path);

} // namespace quenbix
