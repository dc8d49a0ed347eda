// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator as a cable: a calculator of a model and the virtual line to it, for
// every program that offers it as a cable choice (the command-line tool, the desktop program).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cables/virtual_line.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::vcalc {

struct VirtualCable {
    std::unique_ptr<VirtualCalculator> calculator;
    std::unique_ptr<VirtualLine> line; // plugged into calculator; named "virtual:MODEL"
};

// Opens a virtual calculator of the model named ("ti85", "TI-92+") with its line. False with
// a message naming the models when the name is not one of them.
bool OpenVirtualCable(std::string_view modelName, VirtualCable& cable, std::string& error);

} // namespace quenbix::vcalc
