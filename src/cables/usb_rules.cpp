// SPDX-License-Identifier: GPL-3.0-or-later
#include "cables/usb_rules.h"

namespace quenbix {

std::string UsbPermissionFix() {
    return std::string("Install the udev rule file ") + kUdevRuleFile +
           " (cmake --install puts it in lib/udev/rules.d under the prefix; or copy "
           "share/udev/" +
           kUdevRuleFile +
           " to /etc/udev/rules.d/), then run: sudo udevadm control --reload-rules && sudo "
           "udevadm trigger, and plug the device in again.";
}

} // namespace quenbix
