// SPDX-License-Identifier: GPL-3.0-or-later
// Control 130: the progress meter, a dark-blue bar growing in a thin strip. The arithmetic
// and the 15-pixel rule are the core's Meter; this widget paints it.
#pragma once

#include <QWidget>

#include "link/meter.h"

namespace quenbix::ui {

// The bar's colour: red 0, green 0, blue 0x80.
inline constexpr unsigned kMeterBarRgb = 0x000080;

class MeterWidget : public QWidget, public MeterView {
    Q_OBJECT
  public:
    explicit MeterWidget(QWidget* parent = nullptr);

    Meter& meter() { return meter_; }
    void RepaintMeter(const Meter& meter) override;
    // Repaint requests since construction, for tests of the 15-pixel rule.
    int repaintRequests() const { return repaints_; }

  signals:
    // The bar moved (or emptied): for the accessibility tree and for watchers of progress.
    void moved(int pos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Meter meter_;
    int repaints_ = 0;
};

} // namespace quenbix::ui
