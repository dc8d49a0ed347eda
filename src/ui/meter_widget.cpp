// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/meter_widget.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace quenbix::ui {

MeterWidget::MeterWidget(QWidget* parent) : QWidget(parent), meter_(this, 0) {
    setAutoFillBackground(false);
}

void MeterWidget::RepaintMeter(const Meter&) {
    ++repaints_;
    update(); // painted when the event pump next runs
    const int percent = meter_.Width > 0 ? meter_.Pos * 100 / meter_.Width : 0;
    setAccessibleDescription(QString("%1 percent of the block").arg(percent));
    emit moved(meter_.Pos);
}

void MeterWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The unfilled strip has the system window colour.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const int pos = std::min<int>(meter_.Pos, width() + 1);
    if (pos <= 0) return;
    // Columns 0 to Pos - 2 dark blue, column Pos - 1 the black right edge of the outline.
    painter.fillRect(0, 0, pos - 1, height(), QColor::fromRgb(kMeterBarRgb));
    painter.fillRect(pos - 1, 0, 1, height(), Qt::black);
}

void MeterWidget::resizeEvent(QResizeEvent* event) {
    meter_.Width = static_cast<std::int16_t>(std::min(event->size().width(), 32767));
    update();
}

} // namespace quenbix::ui
