// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace quenbix::ui {

QString FindDataFile(const QString& name) {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        appDir + "/../share/quenbix/" + name,
        QString(QUENBIX_INSTALL_DATADIR) + "/" + name,
        appDir + "/share/quenbix/" + name,
    };
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile()) return QDir::cleanPath(c);
    }
    return {};
}

QString FindHelpFile() { return FindDataFile(kHelpFileName); }

HelpWindow::HelpWindow(QWidget* owner) : QTextBrowser(owner) {
    setWindowFlag(Qt::Window);
    setWindowTitle("Quenbix Help");
    setAccessibleName("Quenbix help");
    setOpenExternalLinks(true);
    resize(560, 480);
}

bool HelpWindow::OpenContents(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    setSource(QUrl::fromLocalFile(path));
    home();
    return true;
}

} // namespace quenbix::ui
