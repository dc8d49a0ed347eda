// SPDX-License-Identifier: GPL-3.0-or-later
// Help: the program's own help window, showing the help file installed with the program at
// its contents.
#pragma once

#include <QString>
#include <QTextBrowser>

namespace quenbix::ui {

constexpr const char* kHelpFileName = "quenbix-help.html";

// A data file of the program (the help file, the icon): beside an installed program
// (../share/quenbix/), in the installed data directory, or in the build tree beside a program
// that is not installed (share/quenbix/). Empty when none exists.
QString FindDataFile(const QString& name);
QString FindHelpFile();

class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* owner);
    bool OpenContents(const QString& path);
};

} // namespace quenbix::ui
