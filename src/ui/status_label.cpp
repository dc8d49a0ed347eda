// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/status_label.h"

#include <QPainter>
#include <QTextLayout>

namespace quenbix::ui {
namespace {

// The two-line font: small enough that two lines fit the status panel, large enough to read.
constexpr double kSmallFontScale = 0.86;

// The text broken between words into the lines that fit `width`; empty when a word alone is
// wider than the line or more than `maxLines` lines are needed.
QStringList WrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    // Two sentences that each fit go on a line of their own.
    const qsizetype stop = text.indexOf(". ");
    if (maxLines >= 2 && stop > 0) {
        const QFontMetrics fm(font);
        const QString first = text.left(stop + 1), second = text.mid(stop + 2).trimmed();
        if (fm.horizontalAdvance(first) <= width && fm.horizontalAdvance(second) <= width &&
            !second.isEmpty())
            return {first, second};
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.naturalTextWidth() > width || lines.size() == maxLines) {
            lines.clear();
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void StatusLabel::SetStatusText(const QString& text) {
    setText(text);
    setToolTip(text);
    setAccessibleDescription(text);
}

QFont StatusLabel::SmallFont() const {
    QFont small = font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * kSmallFontScale);
    else
        small.setPixelSize(std::max(1, static_cast<int>(small.pixelSize() * kSmallFontScale)));
    return small;
}

StatusLabel::Fit StatusLabel::HowShown() const {
    const QRect r = contentsRect();
    if (fontMetrics().horizontalAdvance(text()) <= r.width()) return Fit::OneLine;
    const QFont small = SmallFont();
    const int lineHeight = QFontMetrics(small).height();
    const QStringList lines = WrapLines(text(), small, r.width(), 2);
    if (!lines.isEmpty() && lines.size() * lineHeight <= r.height()) return Fit::TwoLines;
    return Fit::CutInTheMiddle;
}

QStringList StatusLabel::ShownLines() const {
    switch (HowShown()) {
    case Fit::OneLine:
        return {text()};
    case Fit::TwoLines:
        return WrapLines(text(), SmallFont(), contentsRect().width(), 2);
    case Fit::CutInTheMiddle:
        break;
    }
    return {fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width())};
}

void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect r = contentsRect();
    const QStringList lines = ShownLines();
    if (lines.size() == 2) {
        painter.setFont(SmallFont());
        const int h = painter.fontMetrics().height();
        const int top = r.top() + (r.height() - 2 * h) / 2;
        for (int i = 0; i < 2; ++i)
            painter.drawText(QRect(r.left(), top + i * h, r.width(), h),
                             Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        return;
    }
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, lines.value(0));
}

} // namespace quenbix::ui
