// SPDX-License-Identifier: GPL-3.0-or-later
// Receive, Receive Group and Screen Shot: each runs its transfer in the busy state.
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"
#include "ui/main_dialog.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::ui {

void MainDialog::OnReceive() {
    if (!CanStartTransfer()) return;
    // The virtual calculator sends what it holds, as a user would from the link menu.
    if (vcalc::VirtualCalculator* calc = cable_.Calculator()) calc->SendVariables();
    CommandScope scope(*this);
    SetBusy();
    HandleReceive(s_, *this);
    SetIdle();
}

void MainDialog::OnReceiveGroup() {
    if (!CanStartTransfer()) return;
    if (vcalc::VirtualCalculator* calc = cable_.Calculator()) calc->SendVariables();
    CommandScope scope(*this);
    SetBusy();
    HandleReceiveGroup(s_, *this);
    SetIdle();
}

void MainDialog::OnScreenShot() {
    if (!CanStartTransfer()) return;
    CommandScope scope(*this);
    SetBusy();
    HandleScreenShot(s_, *this);
    SetIdle();
}

} // namespace quenbix::ui
