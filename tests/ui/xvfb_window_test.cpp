// SPDX-License-Identifier: GPL-3.0-or-later
// The real window on a real X server (run under Xvfb), driven through the keyboard and the
// mouse as a user would. QUENBIX_SCREENSHOT=FILE also saves what the X server shows of it.
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "ui/calculator_window.h"
#include "ui/dialog_state.h"
#include "ui/meter_widget.h"
#include "ui/ui_fixture.h"
#include "vcalc/virtual_calculator.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;

class XvfbWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void keyboardAndMouse();
    void calculatorWindowByKeyboard();
    void screenshots();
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

namespace {

vcalc::Variable Real86(const std::string& name) {
    std::vector<std::uint8_t> data(10, 0);
    data[1] = 0xFC;
    data[2] = 0x42;
    return vcalc::DecodeVariable(Model::Ti86, vcalc::BuildVarHeader(Model::Ti86, 10, 0x00, name),
                                 {data});
}

// What the X server shows of the window, under a caption bar drawn here from the window's
// title: Xvfb runs no window manager to draw one, and the busy dialog's progress is there.
bool Save(QWidget* w, const QString& dir, const QString& name) {
    QTest::qWait(250);
    const QPixmap pixels = w->screen()->grabWindow(w->winId());
    const qreal ratio = pixels.devicePixelRatio();
    const int bar = static_cast<int>(22 * ratio);
    QImage out(pixels.width(), pixels.height() + bar, QImage::Format_RGB32);
    out.fill(QColor(0x3c, 0x3f, 0x41));
    QPainter painter(&out);
    QFont font = w->font();
    font.setBold(true);
    font.setPixelSize(static_cast<int>(11 * ratio));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString title =
        painter.fontMetrics().elidedText(w->windowTitle(), Qt::ElideRight, out.width() - 8);
    painter.drawText(QRect(0, 0, out.width(), bar), Qt::AlignCenter, title);
    QImage image = pixels.toImage();
    image.setDevicePixelRatio(1);
    painter.drawImage(0, bar, image);
    painter.end();
    return out.save(dir + "/" + name);
}

} // namespace

// The calculator window opened from the menu with the keyboard, a drop on its list, Escape.
void XvfbWindowTest::calculatorWindowByKeyboard() {
    DialogFixture f("virtual:ti86");
    MainDialog& d = f.dialog();
    f.calc().Memory() = {Real86("RATE"), Real86("TIME")};
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTest::keyClick(&d, Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(d.Popup()->isVisible());
    QTest::keyClick(d.Popup(), Qt::Key_C);
    QTRY_VERIFY(d.CalcWindow() && d.CalcWindow()->isVisible());
    CalculatorWindow* w = d.CalcWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F5);
    QTRY_COMPARE(w->List()->topLevelItemCount(), 2);

    // A file dropped on the list goes to the calculator silently.
    w->List()->selectAll();
    w->GetSelected();
    std::string rate;
    for (const std::string& e : f.Entries())
        if (e.rfind("RATE.", 0) == 0) rate = f.Dir() + "/" + e;
    QVERIFY(!rate.empty());
    f.calc().Memory().clear();
    DropOn(w->List()->viewport(), {QUrl::fromLocalFile(QString::fromStdString(rate))});
    QTRY_COMPARE(f.calc().Memory().size(), std::size_t{1});

    // Escape closes it; Ctrl+L opens it again.
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY(!w->isVisible());
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTest::keyClick(&d, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(w->isVisible());
    w->close();
}

// With QUENBIX_SCREENSHOT_DIR: the calculator window, the busy main dialog with its progress,
// the dark palette (and whatever QT_SCALE_FACTOR the run was given), for the documentation.
void XvfbWindowTest::screenshots() {
    const QString dir = qEnvironmentVariable("QUENBIX_SCREENSHOT_DIR");
    if (dir.isEmpty()) QSKIP("QUENBIX_SCREENSHOT_DIR names no directory");
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    DialogFixture f("virtual:ti89");
    std::string error;
    for (const char* name : {"ti89_single.89p", "ti89_group.89g"}) {
        const std::string path = std::string(QUENBIX_FIXTURES) + "/files/" + name;
        QVERIFY2(f.calc().LoadFile(path, error), error.c_str());
    }
    WriteFile(f.Dir() + "/big.85p", Ti85File("BIG", 30000, 0x12));
    WriteFile(f.Dir() + "/prog.85p", Ti85File("PROG", 200, 0x12));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    d.OpenCalculatorWindow();
    CalculatorWindow* w = d.CalcWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->Refresh();
    w->List()->topLevelItem(0)->setSelected(true);
    QVERIFY(Save(w, dir, "calculator-window-x" + scale + ".png"));
    w->close();

    // Busy, as the meter passes the middle of a send to a TI-85.
    d.ChooseCable("virtual:ti85");
    bool saved = false;
    auto* once = new QObject;
    QObject::connect(d.MeterControl(), &MeterWidget::moved, once, [&, once] {
        if (d.State().MeterCtl->LastCount < 15000) return;
        delete once;
        saved = Save(&d, dir, "busy-x" + scale + ".png");
        QTest::mouseClick(qobject_cast<QPushButton*>(d.Control(kIdButton2)), Qt::LeftButton);
    });
    auto* files = qobject_cast<QListWidget*>(d.Control(kIdFileList));
    files->setCurrentItem(files->findItems("big.85p", Qt::MatchExactly).front());
    d.OnFileListDoubleClick();
    QVERIFY(saved);

    QApplication::setPalette(DarkPalette());
    d.SetStatus("Double-Click on each file to send. Press Done to end.");
    QVERIFY(Save(&d, dir, "dark-x" + scale + ".png"));
    QApplication::setPalette(QPalette());
}

QTEST_MAIN(XvfbWindowTest)
#include "xvfb_window_test.moc"
