// SPDX-License-Identifier: GPL-3.0-or-later
// The cable chosen, key "cable" of the settings file's section: a choice as the command line
// takes it ("gray:/dev/ttyUSB0", "silverlink", "silverlink:1-4", "device:/dev/ttyUSB0",
// "socket:PATH"). Empty or missing: the port of "portnum", as before there were other cables.
#pragma once

#include <string>

namespace quenbix {

constexpr const char* kCableKey = "cable";

// The choice held, or empty; a value that names no kind of cable, or is longer than any device
// name, gives empty and a warning that says what was found.
std::string LoadCableSetting(const std::string& path, std::string& warning);

// Writes the choice (empty: the port of "portnum"); false with the reason in error.
bool SaveCableSetting(const std::string& path, const std::string& choice, std::string& error);

} // namespace quenbix
