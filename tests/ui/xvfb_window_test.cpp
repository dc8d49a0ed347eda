// SPDX-License-Identifier: GPL-3.0-or-later
// The real window on a real X server (run under Xvfb), driven through the keyboard and the
// mouse as a user would. QUENBIX_SCREENSHOT=FILE also saves what the X server shows of it.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "ui/dialog_state.h"
#include "ui/ui_fixture.h"
#include "vcalc/virtual_calculator.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;

class XvfbWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void keyboardAndMouse();
};

void XvfbWindowTest::keyboardAndMouse() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    DialogFixture f;
    WriteFile(f.Dir() + "/prog.85p", Ti85File("PROG", 200, 0x12));
    WriteFile(f.Dir() + "/x.85n", Ti85File("X"));
    WriteFile(f.Dir() + "/notes.txt", {'x'});
    MainDialog& d = f.dialog();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(QTest::qWaitForWindowActive(&d));

    // The file-name box has the focus at start: a filter typed and Enter lists by it.
    auto* box = qobject_cast<QComboBox*>(d.Control(kIdNameCombo));
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "*.8??");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    auto* files = qobject_cast<QListWidget*>(d.Control(kIdFileList));
    QCOMPARE(files->count(), 2);

    // A double-click with the mouse sends the file.
    QListWidgetItem* prog = files->findItems("prog.85p", Qt::MatchExactly).front();
    const QPoint at = files->visualItemRect(prog).center();
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(f.calc().Memory().size(), std::size_t{1});
    QCOMPARE(f.Status(), std::string("Ready."));

    // Send with nothing selected is click-send mode; Escape is Done. Once the selection has
    // changed, the button reads "S&end...": Alt+E.
    files->clearSelection();
    QCOMPARE(qobject_cast<QPushButton*>(d.Control(kIdSend))->text(), QString("S&end..."));
    QTest::keyClick(&d, Qt::Key_E, Qt::AltModifier);
    // A mnemonic presses its button as a click does, once the event loop has run.
    QTRY_COMPARE(qobject_cast<QPushButton*>(d.Control(kIdButton2))->text(), QString("Do&ne"));
    QTest::keyClick(&d, Qt::Key_Escape);
    QCOMPARE(d.State().ClickSend, 0);

    // Alt+M opens the menu; Escape closes it; the window stays.
    QTest::keyClick(&d, Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(d.Popup()->isVisible());
    QTest::keyClick(d.Popup(), Qt::Key_Escape);
    QTRY_VERIFY(!d.Popup()->isVisible());
    QVERIFY(d.isVisible());

    // Tab from the box reaches the buttons; the lists keep the selection for Enter.
    box->setFocus();
    QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.Control(kIdSend));

    const QByteArray shot = qgetenv("QUENBIX_SCREENSHOT");
    if (!shot.isEmpty()) {
        files->setCurrentItem(files->findItems("prog.85p", Qt::MatchExactly).front());
        box->setEditText("prog.85p");
        d.SetStatus("Ready. Right-click for menu.");
        QTest::qWait(200);
        const QPixmap pixels = d.screen()->grabWindow(d.winId());
        QVERIFY(pixels.save(QString::fromLocal8Bit(shot)));
    }

    // Alt+T is Exit in the idle state.
    QTest::keyClick(&d, Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(!d.isVisible());
}

QTEST_MAIN(XvfbWindowTest)
#include "xvfb_window_test.moc"
