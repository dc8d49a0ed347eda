// SPDX-License-Identifier: GPL-3.0-or-later
// Help: the program's own help window, showing the help file installed with the program at
// its contents, with Back and Forward through the pages followed; Escape and Ctrl+W close it.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace quenbix::ui {

constexpr const char* kHelpFileName = "quenbix-help.html";

// A data file of the program (the help file, the icon): beside an installed program
// (../share/quenbix/), in the installed data directory, or in the build tree beside a program
// that is not installed (share/quenbix/). Empty when none exists.
QString FindDataFile(const QString& name);
QString FindHelpFile();

class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* owner);
    bool OpenContents(const QString& path);

    QTextBrowser* Browser() const { return browser_; }
    QString toPlainText() const;
    QToolButton* BackButton() const { return back_; }
    QToolButton* ForwardButton() const { return forward_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QTextBrowser* browser_;
    QToolButton* back_;
    QToolButton* forward_;
};

} // namespace quenbix::ui
