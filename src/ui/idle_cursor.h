// SPDX-License-Identifier: GPL-3.0-or-later
// The text cursor stops blinking once the user has left the window alone for a while, and
// blinks again at the next key or click: a blinking cursor redraws twice a second, which wakes
// the whole program (and the display server) while it only waits for a calculator.
#pragma once

#include <QObject>
#include <QTimer>

namespace quenbix::ui {

// No signals or slots of its own: an event filter and a timer.
class IdleCursor : public QObject {
  public:
    // How long after the last key or click the cursor goes on blinking.
    static constexpr int kBlinkFor = 10'000; // ms
    explicit IdleCursor(int blinkForMs = kBlinkFor, QObject* parent = nullptr);
    ~IdleCursor() override;
    bool Blinking() const { return blinking_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Stop();
    int flashTime_; // the platform's blink period, restored on input
    bool blinking_ = true;
    QTimer idle_;
};

} // namespace quenbix::ui
