// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/idle_cursor.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace quenbix::ui {

IdleCursor::IdleCursor(int blinkForMs, QObject* parent)
    : QObject(parent), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    idle_.setSingleShot(true);
    idle_.setInterval(blinkForMs);
    connect(&idle_, &QTimer::timeout, this, [this] { Stop(); });
    qApp->installEventFilter(this);
    idle_.start();
}

IdleCursor::~IdleCursor() {
    if (qApp) qApp->removeEventFilter(this);
    if (!blinking_) QApplication::setCursorFlashTime(flashTime_);
}

bool IdleCursor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusIn:
        if (!blinking_) {
            blinking_ = true;
            QApplication::setCursorFlashTime(flashTime_);
        }
        idle_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleCursor::Stop() {
    if (!blinking_ || flashTime_ <= 0) return;
    blinking_ = false;
    QApplication::setCursorFlashTime(0); // a steady cursor: no redraw until the next input
}

} // namespace quenbix::ui
