// SPDX-License-Identifier: GPL-3.0-or-later
// What a Linux desktop user expects of the program: --help and --version without a display,
// an About box, F1 and a help window that closes on Escape and Ctrl+W with Back and Forward,
// file lists in a file manager's order with whole names in tooltips, a window that comes back
// where it was, and frames that stay visible in a dark palette and at any scale factor.
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include "cables/cable_kinds.h"
#include "link/models.h"
#include "ui/command_line.h"
#include "ui/dialog_template.h"
#include "ui/file_browser.h"
#include "ui/help_window.h"
#include "ui/meter_widget.h"
#include "ui/ui_fixture.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;

namespace {

int Distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Whether some pixel of the widget's one-pixel outline, as the dialog paints it, stands out
// from the window's colour around it, on each of its four sides.
bool OutlineSeen(MainDialog& d, QWidget* w) {
    const QImage image = d.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor window = d.palette().color(QPalette::Window);
    const QRect r = w->geometry();
    const auto seenAlong = [&](QPoint from, QPoint step, int count, QPoint across) {
        for (int i = 0; i < count; ++i) {
            const QPoint at = from + step * i;
            for (int k = -1; k <= 1; ++k) {
                const QPoint p = ((at + across * k).toPointF() * ratio).toPoint();
                if (image.rect().contains(p) && Distance(image.pixelColor(p), window) > 90)
                    return true;
            }
        }
        return false;
    };
    const int mid = r.height() / 2, midX = r.width() / 2;
    return seenAlong(QPoint(r.left(), r.top() + mid - 2), QPoint(0, 1), 4, QPoint(1, 0)) &&
           seenAlong(QPoint(r.right(), r.top() + mid - 2), QPoint(0, 1), 4, QPoint(1, 0)) &&
           seenAlong(QPoint(r.left() + midX - 2, r.top()), QPoint(1, 0), 4, QPoint(0, 1)) &&
           seenAlong(QPoint(r.left() + midX - 2, r.bottom()), QPoint(1, 0), 4, QPoint(0, 1));
}

} // namespace

class DesktopConventionsTest : public QObject {
    Q_OBJECT
  private slots:
    void helpAndVersionWithoutADisplay();
    void aboutBoxNamesVersionLicenceCablesAndModels();
    void f1AndTheHelpWindowKeys();
    void naturalOrder_data();
    void naturalOrder();
    void listsInAFileManagersOrderWithWholeNamesInTooltips();
    void windowComesBackWhereItWas();
    void framesSeenInEveryPalette();
};

void DesktopConventionsTest::helpAndVersionWithoutADisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    const auto run = [&env](const QString& option) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QUENBIX_DESKTOP_PATH, {option});
        p.waitForFinished(30000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    };
    const auto [helpCode, help] = run("--help");
    QCOMPARE(helpCode, 0);
    QVERIFY(help.startsWith("Usage: quenbix"));
    QVERIFY(help.contains("--version"));
    const auto [versionCode, version] = run("--version");
    QCOMPARE(versionCode, 0);
    QVERIFY(version.startsWith(QString("quenbix ") + Version() + "\n"));
    QVERIFY(version.contains("GPL-3.0-or-later"));
}

void DesktopConventionsTest::aboutBoxNamesVersionLicenceCablesAndModels() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    QAction* about = nullptr;
    for (QAction* a : d.Popup()->actions())
        if (a->text() == "&About Quenbix...") about = a;
    QVERIFY(about);
    about->trigger();
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(f.questions.messages[0].title), QString("About Quenbix"));
    const QString text = QString::fromStdString(f.questions.messages[0].text);
    QVERIFY(text.contains(QString("Quenbix ") + Version()));
    QVERIFY(text.contains("GPL-3.0-or-later"));
    for (const CableKind& kind : CableKinds())
        QVERIFY2(text.contains(QString::fromUtf8(kind.label.data(), kind.label.size())),
                 kind.label.data());
    for (const ModelSpec& m : AllModels())
        QVERIFY2(text.contains(m.title), m.title);
    // The window shows the licence where a placeholder address stood.
    const auto* licence = qobject_cast<QLabel*>(d.Control(kIdAddress));
    QCOMPARE(licence->text(), QString("GPL-3.0-or-later"));
}

void DesktopConventionsTest::f1AndTheHelpWindowKeys() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTest::keyClick(&d, Qt::Key_F1);
    QVERIFY(d.Help());
    QTRY_VERIFY(d.Help()->isVisible());
    HelpWindow* help = d.Help();
    QVERIFY(!help->BackButton()->isEnabled());
    // A link followed, then Back and Forward.
    const QUrl contents = help->Browser()->source();
    QUrl section = contents;
    section.setFragment("keys");
    help->Browser()->setSource(section);
    QVERIFY(help->BackButton()->isEnabled());
    help->BackButton()->click();
    QCOMPARE(help->Browser()->source(), contents);
    QVERIFY(help->ForwardButton()->isEnabled());
    help->ForwardButton()->click();
    QCOMPARE(help->Browser()->source(), section);
    // Escape and Ctrl+W close it.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")}) {
        d.OnHelp();
        help->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(help));
        QTest::keySequence(help->Browser(), key);
        QTRY_VERIFY2(!help->isVisible(), qPrintable(key.toString()));
    }
    QVERIFY(d.isVisible());
}

void DesktopConventionsTest::naturalOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("case") << "apple"
                          << "Banana";
    QTest::newRow("case, other way") << "Apple"
                                     << "banana";
    QTest::newRow("numbers") << "file2.85n"
                             << "file10.85n";
    QTest::newRow("numbers and case") << "File2"
                                      << "file10";
    QTest::newRow("leading zeros") << "v007"
                                   << "v8";
    QTest::newRow("prefix") << "game"
                            << "game2";
    QTest::newRow("digits before letters") << "2x"
                                           << "ax";
    QTest::newRow("same but case") << "ABC"
                                   << "abc";
}

void DesktopConventionsTest::naturalOrder() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QVERIFY(NaturalLess(a.toStdString(), b.toStdString()));
    QVERIFY(!NaturalLess(b.toStdString(), a.toStdString()));
    QVERIFY(!NaturalLess(a.toStdString(), a.toStdString()));
}

void DesktopConventionsTest::listsInAFileManagersOrderWithWholeNamesInTooltips() {
    DialogFixture f;
    const std::string longName = std::string(60, 'n') + ".85n";
    for (const std::string name : {"File10.85n", "file2.85n", "File1.85n", "b.85n", "A.85n"})
        WriteFile(f.Dir() + "/" + name, Ti85File("X"));
    WriteFile(f.Dir() + "/" + longName, Ti85File("X"));
    std::filesystem::create_directory(f.Dir() + "/Sub10");
    std::filesystem::create_directory(f.Dir() + "/sub9");
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QListWidget* files = List(d, kIdFileList);
    QCOMPARE(Items(files), QStringList({"A.85n", "b.85n", "File1.85n", "file2.85n", "File10.85n",
                                        QString::fromStdString(longName)}));
    QCOMPARE(Item(files, QString::fromStdString(longName))->toolTip(),
             QString::fromStdString(longName));
    QListWidget* dirs = List(d, kIdDirList);
    const QStringList dirItems = Items(dirs);
    QVERIFY(dirItems.indexOf("[sub9]") >= 0);
    QVERIFY(dirItems.indexOf("[sub9]") < dirItems.indexOf("[Sub10]"));
    // A place shows its whole path.
    QCOMPARE(Item(dirs, "[-/-]")->toolTip(), QString("/"));
}

void DesktopConventionsTest::windowComesBackWhereItWas() {
    DialogFixture f;
    {
        MainDialog& d = f.dialog();
        d.move(130, 90);
        QCOMPARE(d.pos(), QPoint(130, 90));
        d.close();
    }
    auto next = f.Restart();
    QCOMPARE(next->pos(), QPoint(130, 90));
}

void DesktopConventionsTest::framesSeenInEveryPalette() {
    for (const bool dark : {false, true}) {
        DialogFixture f;
        MainDialog& d = f.dialog();
        if (dark) d.setPalette(DarkPalette());
        const char* palette = dark ? "dark palette" : "light palette";
        for (QFrame* frame : d.Frames())
            QVERIFY2(OutlineSeen(d, frame), palette);
        for (const bool busy : {false, true}) {
            if (busy) d.SetBusy();
            for (int id : {kIdFileList, kIdDirList})
                QVERIFY2(OutlineSeen(d, d.Control(id)),
                         qPrintable(QString("%1 list %2, %3")
                                        .arg(busy ? "disabled" : "enabled")
                                        .arg(id)
                                        .arg(palette)));
            if (busy) d.SetIdle();
        }
    }
}

QTEST_MAIN(DesktopConventionsTest)
#include "desktop_conventions_test.moc"
