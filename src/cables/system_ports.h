// SPDX-License-Identifier: GPL-3.0-or-later
// Where Linux shows its port devices, read for opening a cable and for listing them: the
// parallel ports in /proc/sys/dev/parport, the serial ports in /sys/class/tty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cables/cable_open.h"

namespace quenbix {

std::string Hex(unsigned value); // "0x378"

// The first line of a small system file, without the line end; empty when unreadable.
std::string ReadFirstLine(const std::string& path);

// The number at the start of text in the given base; nullopt when there is none.
std::optional<unsigned long> LeadingNumber(const std::string& text, int base);

// A port device the system lists (parportN, ttySN) with its base address.
struct ListedPort {
    std::string name;
    unsigned long number = 0;
    std::optional<unsigned long> address;
    bool hardware = true;
};

// The entries of dir named prefix followed by digits, in number order.
std::vector<ListedPort> ListPorts(const std::string& dir, const std::string& prefix);

std::string ParportDir(const SystemRoots& roots);

// Which driver has the parallel port claimed right now; empty when it is free. Asked before
// claiming it ourselves, since a claim waits for as long as another program holds the port.
std::string ParallelHolder(const SystemRoots& roots, const std::string& parportName);

} // namespace quenbix
