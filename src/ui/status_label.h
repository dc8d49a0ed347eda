// SPDX-License-Identifier: GPL-3.0-or-later
// The status line: every text shown whole where it fits. A text too long for one line goes on
// two lines of a slightly smaller font, broken between words; one too long even for that is
// cut in the middle, where a path's least telling part is. The whole text is always the
// tooltip and the accessible description.
#pragma once

#include <QLabel>

namespace quenbix::ui {

class StatusLabel : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLabel(QWidget* parent = nullptr);

    void SetStatusText(const QString& text);

    enum class Fit { OneLine, TwoLines, CutInTheMiddle };
    // How the current text is shown at the current size, and the lines shown.
    Fit HowShown() const;
    QStringList ShownLines() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont SmallFont() const;
};

} // namespace quenbix::ui
