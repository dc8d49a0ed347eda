// --trace: every byte moved whole, grouped into packets by direction and by the packet header
// (machine ID, command, length), printed in hex on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "link/wire.h"

namespace quenbix::cli {

class PacketTrace : public ByteObserver {
  public:
    explicit PacketTrace(std::FILE* out) : out_(out) {}
    ~PacketTrace() override { Flush(); }

    void ByteSent(std::uint8_t value) override { Add(true, value); }
    void ByteReceived(std::uint8_t value) override { Add(false, value); }
    // Prints a packet in progress (one cut short by a stop or a change of direction).
    void Flush();

    // Commands whose packets carry data and a checksum after the header.
    static bool CarriesData(std::uint8_t command);

  private:
    void Add(bool fromPc, std::uint8_t value);
    void Print(bool complete);

    std::FILE* out_;
    bool fromPc_ = true;
    std::vector<std::uint8_t> bytes_;
};

} // namespace quenbix::cli
