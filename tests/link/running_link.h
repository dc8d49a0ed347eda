// SPDX-License-Identifier: GPL-3.0-or-later
// A link state with a transfer under way on a cable, and a scripted host, for moving bytes
// over a backend in tests.
#pragma once

#include "link/link_state.h"
#include "link/port.h"
#include "support/scripted_host.h"

namespace quenbix::test {

struct RunningLink {
    explicit RunningLink(PortBackend& port) {
        s.Port = &port;
        s.Speed = 0;
        SelectPort(s);
        s.Transferring = 1;
    }
    LinkState s;
    ScriptedHost host;
};

} // namespace quenbix::test
