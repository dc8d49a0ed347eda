// SPDX-License-Identifier: GPL-3.0-or-later
// The udev rule file that lets users reach the TI USB devices (the SilverLink and the
// calculators' own USB ports) without root, and what a permission failure tells the user.
#pragma once

#include <string>

namespace quenbix {

inline constexpr const char* kUdevRuleFile = "69-quenbix.rules";

// "Install the udev rule file 69-quenbix.rules ... then run sudo udevadm control --reload-rules
// && sudo udevadm trigger and plug it in again."
std::string UsbPermissionFix();

} // namespace quenbix
