// SPDX-License-Identifier: GPL-3.0-or-later
// quenbix: the desktop program. --help and --version are answered before the window system
// is reached; Qt takes its own options, and the rest are files to offer for sending.
#include <QApplication>

#include <cstdio>

#include "ui/command_line.h"
#include "ui/idle_cursor.h"
#include "ui/main_dialog.h"

int main(int argc, char** argv) {
    if (const auto answer = quenbix::ui::AnswerCommandLine(argc, argv)) {
        std::fputs(answer->text.c_str(), stdout);
        return answer->status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("quenbix");
    QApplication::setDesktopFileName("org.quenbix.Quenbix");
    QApplication::setApplicationVersion(quenbix::ui::Version());
    QApplication::setQuitOnLastWindowClosed(false); // the help window does not keep it alive
    quenbix::ui::IdleCursor idleCursor;
    quenbix::ui::DialogOptions options;
    options.openFiles = quenbix::ui::FileArguments(argc, argv);
    quenbix::ui::MainDialog dialog(options);
    QObject::connect(&dialog, &quenbix::ui::MainDialog::closed, &app, &QApplication::quit);
    dialog.show();
    return QApplication::exec();
}
