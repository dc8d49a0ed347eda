// SPDX-License-Identifier: GPL-3.0-or-later
// A parallel port through Linux ppdev: the data register drives the lines (bit 0 line 0,
// bit 1 line 1), the status register senses them (bit 5 line 0, bit 4 line 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cables/cable_open.h"
#include "link/port.h"

namespace quenbix {

class SysIo;

class ParallelPort : public PortBackend {
  public:
    // Claims the port of an open ppdev descriptor and takes the descriptor over (it is closed
    // when the claim fails). base is the data register's address; without one, every write
    // reaches the data register and every read the status register (a device file cable).
    static CableOpenResult Attach(SysIo& io, int fd, const std::string& path,
                                  std::optional<std::uint16_t> base);
    ~ParallelPort() override;

    ParallelPort(const ParallelPort&) = delete;
    ParallelPort& operator=(const ParallelPort&) = delete;

    void Out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t address) override;
    bool Failed() const override { return !failure_.empty(); }
    std::string FailureText() const override { return failure_; }
    std::string Name() const override { return path_; }

  private:
    ParallelPort(SysIo& io, int fd, std::string path, std::optional<std::uint16_t> base);
    void Fail(const char* what, int error);

    SysIo& io_;
    int fd_;
    std::string path_;
    std::optional<std::uint16_t> base_;
    std::uint8_t lastStatus_ = 0xFF; // shown while the device fails: lines released
    std::string failure_;
};

} // namespace quenbix
