// SPDX-License-Identifier: GPL-3.0-or-later
// --trace: every packet in hex on stderr.
#pragma once

#include <cstdio>

#include "cli/packet_splitter.h"

namespace quenbix::cli {

class PacketTrace : public PacketSplitter {
  public:
    explicit PacketTrace(std::FILE* out) : out_(out) {}
    ~PacketTrace() override { Flush(); }

  protected:
    void Packet(bool fromPc, const std::vector<std::uint8_t>& bytes, bool complete) override;

  private:
    std::FILE* out_;
};

} // namespace quenbix::cli
