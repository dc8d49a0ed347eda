// SPDX-License-Identifier: GPL-3.0-or-later
// Receive, Receive Group and Screen Shot: each runs its transfer in the busy state.
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"
#include "ui/main_dialog.h"
#include "ui/status_label.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::ui {

void MainDialog::OnReceive() {
    if (!CanStartTransfer()) return;
    // The virtual calculator sends what it holds, as a user would from the link menu.
    if (vcalc::VirtualCalculator* calc = cable_.Calculator()) calc->SendVariables();
    CommandScope scope(*this);
    SetBusy();
    BeginProgress(0, 0);
    HandleReceive(s_, *this);
    SetIdle();
    SayIfNothingCame();
}

// A receive that saved nothing, though nobody stopped it or declined a save: the calculator
// sent nothing (or only what could not be kept, which was said).
void MainDialog::SayIfNothingCame() {
    if (savedInCommand_ == 0 && !stopped_ && !s_.StopRequest && promptsDeclined_ == 0 &&
        status_->text() == "Ready.")
        SetStatus("Nothing was received: the calculator sent no variable. Ready.");
}

void MainDialog::OnReceiveGroup() {
    if (!CanStartTransfer()) return;
    if (vcalc::VirtualCalculator* calc = cable_.Calculator()) calc->SendVariables();
    CommandScope scope(*this);
    SetBusy();
    BeginProgress(0, 0);
    HandleReceiveGroup(s_, *this);
    SetIdle();
    SayIfNothingCame();
}

void MainDialog::OnScreenShot() {
    if (!CanStartTransfer()) return;
    CommandScope scope(*this);
    SetBusy();
    BeginProgress(0, 0);
    HandleScreenShot(s_, *this);
    SetIdle();
}

} // namespace quenbix::ui
