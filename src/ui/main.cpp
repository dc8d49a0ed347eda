// SPDX-License-Identifier: GPL-3.0-or-later
// quenbix: the desktop program. The command line is not interpreted (Qt's own options aside).
#include <QApplication>

#include "ui/main_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("quenbix");
    QApplication::setDesktopFileName("org.quenbix.Quenbix");
    QApplication::setQuitOnLastWindowClosed(false); // the help window does not keep it alive
    quenbix::ui::MainDialog dialog;
    QObject::connect(&dialog, &quenbix::ui::MainDialog::closed, &app, &QApplication::quit);
    dialog.show();
    return QApplication::exec();
}
