// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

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

QString FindHelpFile() {
    return FindDataFile(kHelpFileName);
}

HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner) {
    setWindowFlag(Qt::Window);
    setWindowTitle("Quenbix Help");
    setAccessibleName("Quenbix help");
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->setAccessibleName("Help text");

    const auto button = [this](const QString& text, const QString& icon, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setIcon(QIcon::fromTheme(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setToolTip(tip);
        b->setAccessibleName(QString(text).remove('&'));
        return b;
    };
    back_ = button("&Back", "go-previous", "The page before (Alt+Left)");
    forward_ = button("&Forward", "go-next", "The page after (Alt+Right)");
    QToolButton* contents = button("&Contents", "go-home", "The contents");
    QToolButton* close = button("Close", "window-close", "Closes the help (Escape, Ctrl+W)");
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents, &QToolButton::clicked, browser_, &QTextBrowser::home);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);

    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(contents);
    bar->addStretch();
    bar->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(browser_);

    // Escape and Ctrl+W reach the text first, which would take them for itself.
    browser_->installEventFilter(this);
    for (const auto& [key, slot] :
         {std::pair{QKeySequence(Qt::ALT | Qt::Key_Left), &QTextBrowser::backward},
          std::pair{QKeySequence(Qt::ALT | Qt::Key_Right), &QTextBrowser::forward}}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, browser_, slot);
    }
    resize(600, 520);
}

namespace {
bool ClosesHelp(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) ||
           (key->key() == Qt::Key_W && key->modifiers() == Qt::ControlModifier);
}
} // namespace

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        ClosesHelp(static_cast<QKeyEvent*>(event))) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // delivered as a key press, to this filter
        } else {
            close();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (ClosesHelp(event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString HelpWindow::toPlainText() const {
    return browser_->toPlainText();
}

bool HelpWindow::OpenContents(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    browser_->setSource(QUrl::fromLocalFile(path));
    browser_->home();
    return true;
}

} // namespace quenbix::ui
