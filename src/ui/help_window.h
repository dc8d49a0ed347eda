// SPDX-License-Identifier: GPL-3.0-or-later
// Help: the program's own help window, showing the help file installed with the program at
// its contents.
#pragma once

#include <QString>
#include <QTextBrowser>

namespace quenbix::ui {

constexpr const char* kHelpFileName = "quenbix-help.html";

// The installed help file: beside the program (../share/quenbix/), in the installed data
// directory, or in the source tree of a build that is not installed. Empty when none exists.
QString FindHelpFile();

class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* owner);
    bool OpenContents(const QString& path);
};

} // namespace quenbix::ui
