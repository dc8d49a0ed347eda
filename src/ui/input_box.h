// SPDX-License-Identifier: GPL-3.0-or-later
// The modal input box: a title, one line of prompt, one edit field, "&OK" and "&Cancel".
#pragma once

#include <QDialog>

class QLineEdit;

namespace quenbix::ui {

class InputBox : public QDialog {
    Q_OBJECT
  public:
    // size counts the terminating zero of the buffer the text goes to: at most size - 1
    // characters can be typed.
    InputBox(QWidget* parent, const QString& title, const QString& prompt, const QString& text,
             int size);
    QString text() const;
    QLineEdit* edit() const { return edit_; }

  private:
    QLineEdit* edit_;
};

} // namespace quenbix::ui
