// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/port_table_cable.h"

#include "cables/system_ports.h"

namespace quenbix {
namespace {

// The table entry whose output (or input) register is at address, or -1.
int EntryOf(std::uint16_t address, bool output) {
    for (int i = 0; i < kPortCount; ++i) {
        const unsigned base = PortTable[static_cast<std::size_t>(i)];
        const unsigned reg = IsParallelPort(i) ? base + (output ? 0 : 1) : base + (output ? 4 : 6);
        if (reg == address) return i;
    }
    return -1;
}

} // namespace

CableOpenResult PortTableCable::Open(int portNum, SysIo& io, const SystemRoots& roots) {
    CableOpenResult first = OpenPortCable(portNum, io, roots);
    if (!first.port) return first;
    std::unique_ptr<PortTableCable> cable(new PortTableCable(io, roots));
    cable->current_ = portNum;
    cable->ports_[static_cast<std::size_t>(portNum)] = std::move(first.port);
    CableOpenResult result;
    result.port = std::move(cable);
    return result;
}

PortBackend* PortTableCable::PortAt(std::uint16_t address, bool output) {
    const int entry = EntryOf(address, output);
    if (entry < 0) return nullptr;
    const auto i = static_cast<std::size_t>(entry);
    // A port not open yet is opened when the choice moves to it, once: a failure stands until
    // the choice moves away and back.
    if (entry != current_ && !ports_[i]) {
        CableOpenResult opened = OpenPortCable(entry, io_, roots_);
        ports_[i] = std::move(opened.port);
        failures_[i] = ports_[i] ? std::string() : opened.error;
    }
    current_ = entry;
    return ports_[i].get();
}

bool PortTableCable::WaitForChange(std::chrono::microseconds max, int stopFd) {
    if (current_ < 0) return false;
    PortBackend* port = ports_[static_cast<std::size_t>(current_)].get();
    return port && port->WaitForChange(max, stopFd);
}

bool PortTableCable::Failed() const {
    if (current_ < 0) return false;
    const auto i = static_cast<std::size_t>(current_);
    return ports_[i] ? ports_[i]->Failed() : true;
}

std::string PortTableCable::FailureText() const {
    if (current_ < 0) return {};
    const auto i = static_cast<std::size_t>(current_);
    return ports_[i] ? ports_[i]->FailureText() : failures_[i];
}

std::string PortTableCable::Name() const {
    if (current_ < 0) return "no port";
    const auto i = static_cast<std::size_t>(current_);
    return ports_[i] ? ports_[i]->Name()
                     : "port " + std::to_string(current_) + " (" + Hex(PortTable[i]) + ")";
}

void PortTableCable::Out(std::uint16_t address, std::uint8_t value) {
    if (PortBackend* port = PortAt(address, true)) port->Out(address, value);
}

std::uint8_t PortTableCable::In(std::uint16_t address) {
    PortBackend* port = PortAt(address, false);
    // Nothing answers at an address without a port: the bus reads all ones.
    return port ? port->In(address) : 0xFF;
}

} // namespace quenbix
