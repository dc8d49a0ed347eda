// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/virtual_cable.h"

#include <utility>

namespace quenbix::vcalc {

bool OpenVirtualCable(std::string_view modelName, VirtualCable& cable, std::string& error) {
    const auto model = ParseModel(modelName);
    if (!model) {
        std::string names = ModelNames();
        const auto last = names.rfind(", ");
        if (last != std::string::npos) names.replace(last, 2, " or ");
        error =
            "Unknown virtual calculator '" + std::string(modelName) + "': choose " + names + ".";
        return false;
    }
    auto calc = std::make_unique<VirtualCalculator>(*model);
    cable.line = std::make_unique<VirtualLine>(calc.get(), "virtual:" + ModelName(*model));
    cable.calculator = std::move(calc);
    return true;
}

} // namespace quenbix::vcalc
