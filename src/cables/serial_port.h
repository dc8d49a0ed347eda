// SPDX-License-Identifier: GPL-3.0-or-later
// A serial port's modem lines through the tty driver: DTR drives line 0 and RTS line 1 (bits
// 0 and 1 of the modem control register); DSR senses line 0 and CTS line 1 (bits 5 and 4 of
// the modem status register).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cables/cable_open.h"
#include "link/port.h"

namespace quenbix {

class SysIo;

class SerialPort : public PortBackend {
  public:
    // Sets up an open tty descriptor and takes it over (it is closed when that fails): claims
    // it for this program alone, learns the modem lines' present state and switches on low
    // latency where the driver has it. base is the port's base address (modem control at
    // base + 4, modem status at base + 6); without one, every write drives the lines and every
    // read senses them (a device file cable).
    static CableOpenResult Attach(SysIo& io, int fd, const std::string& path,
                                  std::optional<std::uint16_t> base);
    ~SerialPort() override;

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void Out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t address) override;
    // Sleeps in the driver's wait for a change of CTS or DSR (TIOCMIWAIT), bounded by max
    // through a timer signal; false where the driver lacks that wait (the caller backs off).
    // It watches no descriptor: a signal (Ctrl-C) ends it, and max bounds it for the rest.
    bool WaitForChange(std::chrono::microseconds max, int stopFd) override;
    bool Failed() const override { return !failure_.empty(); }
    std::string FailureText() const override { return failure_; }
    std::string Name() const override { return path_; }

    // Whether the driver answers modem line changes without its usual buffering delay.
    bool LowLatency() const { return lowLatency_; }
    // Why low latency is off, with the system's reason; empty when it is on.
    const std::string& LowLatencyNote() const { return lowLatencyNote_; }

  private:
    SerialPort(SysIo& io, int fd, std::string path, std::optional<std::uint16_t> base,
               int modemBits, bool lowLatency);
    void Fail(const char* what, int error);
    bool SetLine(int line, bool up);

    SysIo& io_;
    int fd_;
    std::string path_;
    std::optional<std::uint16_t> base_;
    int driven_; // TIOCM_DTR and TIOCM_RTS as last set
    bool lowLatency_;
    std::string lowLatencyNote_;
    std::uint8_t lastIn_ = 0x30;
    bool modemWait_ = true; // until the driver says it has no TIOCMIWAIT
    std::string failure_;
};

} // namespace quenbix
