// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog's real widgets, offscreen, with the virtual calculator at the other end of
// the cable and every question answered by the test.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "cables/virtual_line.h"
#include "files/writers.h"
#include "ui/dialog_state.h"
#include "ui/event_pump.h"
#include "ui/meter_widget.h"
#include "ui/ui_fixture.h"
#include "vcalc/virtual_calculator.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;
namespace fs = std::filesystem;

namespace {

void TypeAndEnter(MainDialog& d, const QString& text) {
    QComboBox* box = Combo(d);
    box->setFocus();
    box->lineEdit()->selectAll();
    box->lineEdit()->setText(text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

// Names of the variables the virtual calculator holds.
QStringList Held(vcalc::VirtualCalculator& c) {
    QStringList out;
    for (const auto& v : c.Memory())
        out << QString::fromStdString(v.name);
    return out;
}

int EotsFromPc(vcalc::VirtualCalculator& c) {
    int n = 0;
    for (const auto& p : c.Log()) {
        if (p.fromPc && p.bytes.size() >= 2 && p.bytes[1] == 0x92) ++n;
    }
    return n;
}

} // namespace

class MainDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void templateControlsAndStart();
    void busyIdleAndClickSendStatesOnWidgets();
    void sendSelectionInListOrderThenEndOfTransmission();
    void sendSelectionStopsAtFirstFailure();
    void clickSendModeAndDone();
    void clickSendFailureEndsTheMode();
    void enterSendsTypedNameOrSelection();
    void doubleClickBackupRule();
    void browserListings_data();
    void browserListings();
    void browserSingleClickAndSendLabel();
    void dropSendsFilesAndReportsLongNames();
    void stopInTheMiddleReleasesLinesAndKeepsNothing();
    void dropAndCloseDuringATransfer();
    void stopWhileTheCalculatorIsSilent();
    void silentWaitSleepsUntilAnEventOrATimer();
    void stopPostedDuringASilentReceiveWritesNothing();
    void cableChosenDuringATransfer();
    void receiveAddsFilesToTheList();
    void receiveGroupAsksForTheName();
    void screenShotLeavesOneBitImageOnClipboard();
    void menuToggles_data();
    void menuToggles();
    void portCommandMovesTheCheckMark();
    void linkingDelayBox_data();
    void linkingDelayBox();
    void folderBox();
    void saveOptionsAndTheNextStartReadsThem();
    void cableChoicesFromTheCoreList();
    void newerModelAndTheArchiveItem();
    void missingTransferBufferRefusesTransfers();
    void escapeButton2AndCloseRequest();
    void rightPressOpensMenuOnlyOnTheSurface();
    void helpOpensTheInstalledFile();
};

void MainDialogTest::templateControlsAndStart() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    QCOMPARE(d.windowTitle(), QString("Quenbix v3.4"));
    for (const ControlTemplate& c : kSendDlg) {
        if (c.id == kIdStatic) continue;
        QWidget* w = d.Control(c.id);
        QVERIFY2(w, qPrintable(QString("control %1 missing").arg(c.id)));
        if (c.id != kIdOk && c.id != kIdMenuButton && c.kind != ControlKind::LeftText &&
            c.kind != ControlKind::CentredText) {
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(QString::number(c.id)));
            QVERIFY2(!w->accessibleDescription().isEmpty(), qPrintable(QString::number(c.id)));
        }
    }
    QCOMPARE(QString::fromStdString(f.Text(kIdButton2)), QString("Exi&t"));
    QCOMPARE(QString::fromStdString(f.Text(kIdModel)), QString("TI85"));
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready. Right-click for menu."));
    QVERIFY(Button(d, kIdOk)->isDefault());
    // Tab order: lists, box, then the visible buttons in template order.
    QList<QWidget*> chain;
    QWidget* w = d.Control(kIdDirList);
    for (int i = 0; i < 9; ++i) {
        chain << w;
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisible() ||
               qobject_cast<QLineEdit*>(w)) // the box's own edit field
            w = w->nextInFocusChain();
    }
    const QList<QWidget*> expected = {
        d.Control(kIdDirList),    d.Control(kIdFileList), d.Control(kIdNameCombo),
        d.Control(kIdSend),       d.Control(kIdReceive),  d.Control(kIdReceiveGroup),
        d.Control(kIdScreenShot), d.Control(kIdButton2),  d.Control(kIdHelp)};
    QCOMPARE(chain, expected);
    // The box's filters, none chosen; the start directory listed.
    QCOMPARE(Combo(d)->count(), 4);
    QCOMPARE(Combo(d)->itemText(0), QString("*.8??"));
    QCOMPARE(Combo(d)->itemText(2), QString("*.v2?")); // the Voyage 200's files
    QCOMPARE(Combo(d)->itemText(3), QString("*.*"));
    QCOMPARE(QString::fromStdString(d.FileSpec()), QString("*.*"));
    QCOMPARE(qobject_cast<QLabel*>(d.Control(kIdDirLabel))->text(),
             QString::fromStdString(f.Dir()));
    // The cable's lines are released at start.
    QCOMPARE(dynamic_cast<VirtualLine*>(d.State().Port)->PcDriven(), 3);
}

void MainDialogTest::busyIdleAndClickSendStatesOnWidgets() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    const auto check = [&](bool transferring, bool clickSend) {
        const ControlStates st = StatesFor(transferring, clickSend);
        QCOMPARE(d.State().Transferring != 0, transferring);
        QCOMPARE(Button(d, kIdButton2)->text(), QString(st.button2Text));
        QCOMPARE(List(d, kIdFileList)->isEnabled(), st.listsEnabled);
        QCOMPARE(List(d, kIdDirList)->isEnabled(), st.listsEnabled);
        for (int id : {kIdReceive, kIdSend, kIdScreenShot, kIdReceiveGroup})
            QCOMPARE(d.Control(id)->isEnabled(), st.transferButtonsEnabled);
        // Always usable: the box, Help and the hidden buttons.
        for (int id : {kIdNameCombo, kIdHelp, kIdOk, kIdMenuButton})
            QVERIFY(d.Control(id)->isEnabled());
    };
    d.SetBusy();
    check(true, false);
    d.SetIdle();
    check(false, false);
    Button(d, kIdSend)->click(); // nothing selected: click-send mode
    QCOMPARE(d.State().ClickSend, 1);
    check(false, true);
    QCOMPARE(QString::fromStdString(f.Status()),
             QString("Double-Click on each file to send. Press Done to end."));
}

void MainDialogTest::sendSelectionInListOrderThenEndOfTransmission() {
    DialogFixture f;
    WriteFile(f.Dir() + "/b.85n", Ti85File("BEE"));
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QListWidget* files = List(d, kIdFileList);
    files->selectAll();
    QCOMPARE(Button(d, kIdSend)->text(), QString("S&end Selected"));
    Button(d, kIdSend)->click();
    QCOMPARE(Held(f.calc()), QStringList({"AY", "BEE"}));
    QCOMPARE(EotsFromPc(f.calc()), 1);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
    QVERIFY(f.questions.messages.empty());
}

void MainDialogTest::sendSelectionStopsAtFirstFailure() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.85n", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'l', 'c'});
    WriteFile(f.Dir() + "/c.85n", Ti85File("CEE"));
    f.questions.yesNo = {MsgAnswer::No}; // "send it anyway?" for the file without a signature
    MainDialog& d = f.dialog();
    d.RefreshLists();
    List(d, kIdFileList)->selectAll();
    Button(d, kIdSend)->click();
    QCOMPARE(Held(f.calc()), QStringList({"AY"}));
    QCOMPARE(EotsFromPc(f.calc()), 0);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
}

void MainDialogTest::clickSendModeAndDone() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.85n", Ti85File("BEE"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    List(d, kIdFileList)->setCurrentRow(0); // one selected: click-send mode too
    Button(d, kIdSend)->click();
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Do&ne"));
    QVERIFY(DoubleClick(List(d, kIdFileList), "b.85n"));
    QCOMPARE(Held(f.calc()), QStringList({"BEE"}));
    QCOMPARE(d.State().ClickSend, 1);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Do&ne"));
    QVERIFY(!Button(d, kIdReceive)->isEnabled());
    TypeAndEnter(d, "a.85n"); // Enter sends in the mode as well
    QCOMPARE(Held(f.calc()), QStringList({"BEE", "AY"}));
    QCOMPARE(EotsFromPc(f.calc()), 0);
    Button(d, kIdButton2)->click(); // Done: the batch rule, TI-85 gets the end of transmission
    QCOMPARE(EotsFromPc(f.calc()), 1);
    QCOMPARE(d.State().ClickSend, 0);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
    QVERIFY(Button(d, kIdReceive)->isEnabled());
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    QVERIFY(d.isVisible());

    // With a TI-89 and "Under Var-Link menu only" clear, Done sends nothing.
    SetCalcType(d.State(), kTi89);
    Button(d, kIdSend)->click();
    Button(d, kIdButton2)->click();
    QCOMPARE(EotsFromPc(f.calc()), 1);
    QCOMPARE(d.State().ClickSend, 0);
}

void MainDialogTest::clickSendFailureEndsTheMode() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    Button(d, kIdSend)->click();
    TypeAndEnter(d, "missing.85n");
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    QVERIFY(f.questions.messages[0].text.rfind("Unable to open '" + f.Dir() + "/missing.85n'", 0) ==
            0);
    QCOMPARE(d.State().ClickSend, 0);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
    QCOMPARE(EotsFromPc(f.calc()), 0);
}

void MainDialogTest::enterSendsTypedNameOrSelection() {
    DialogFixture f;
    fs::create_directory(f.Dir() + "/sub");
    WriteFile(f.Dir() + "/sub/hidden.85n", Ti85File("HID"));
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.85n", Ti85File("BEE"));
    MainDialog& d = f.dialog();
    TypeAndEnter(d, "*.8??");
    // A name not in the list is sent all the same, followed by the end of transmission.
    TypeAndEnter(d, "sub/hidden.85n");
    QCOMPARE(Held(f.calc()), QStringList({"HID"}));
    QCOMPARE(EotsFromPc(f.calc()), 1);
    // With two entries selected, Enter sends the selection, not the typed name.
    List(d, kIdFileList)->selectAll();
    TypeAndEnter(d, "sub/hidden.85n");
    QCOMPARE(Held(f.calc()), QStringList({"HID", "AY", "BEE"}));
    QCOMPARE(EotsFromPc(f.calc()), 2);
}

void MainDialogTest::doubleClickBackupRule() {
    // A TI-82 backup alone goes in three parts with no end of transmission after it.
    DialogFixture f("virtual:ti82");
    WriteFile(f.Dir() + "/b.82b", FixtureBytes("ti82_backup.82b"));
    WriteFile(f.Dir() + "/x.85n", Ti85File("X"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QVERIFY(DoubleClick(List(d, kIdFileList), "b.82b"));
    QCOMPARE(EotsFromPc(f.calc()), 0);
    QCOMPARE(d.State().PartCount, 3);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
}

void MainDialogTest::browserListings_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("listedDir"); // relative to the fixture directory
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("beep");
    QTest::newRow("all files") << "*.*"
                               << ""
                               << "*.*" << QStringList({"a.85n", "b.92p", "notes"}) << false;
    QTest::newRow("wildcard") << "*.9??"
                              << ""
                              << "*.9??" << QStringList({"b.92p"}) << false;
    QTest::newRow("subdirectory keeps the wildcards") << "sub"
                                                      << "/sub"
                                                      << "*.*" << QStringList({"c.85n"}) << false;
    QTest::newRow("wildcard with a path") << "SUBDIR_PATH/*.8??"
                                          << "/sub"
                                          << "*.8??" << QStringList({"c.85n"}) << false;
    QTest::newRow("parent") << ".."
                            << "/.."
                            << "*.*" << QStringList() << false;
    QTest::newRow("no such directory") << "nowhere/*.*"
                                       << ""
                                       << "*.*" << QStringList({"a.85n", "b.92p", "notes"}) << true;
}

void MainDialogTest::browserListings() {
    QFETCH(QString, typed);
    QFETCH(QString, listedDir);
    QFETCH(QString, spec);
    QFETCH(QStringList, files);
    QFETCH(bool, beep);
    DialogFixture f;
    fs::create_directory(f.Dir() + "/sub");
    fs::create_directory(f.Dir() + "/.hiddendir");
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.92p", Ti85File("BEE"));
    WriteFile(f.Dir() + "/notes", {'x'});
    WriteFile(f.Dir() + "/.hidden.85n", Ti85File("H"));
    WriteFile(f.Dir() + "/sub/c.85n", Ti85File("CEE"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    typed.replace("SUBDIR_PATH", QString::fromStdString(f.Dir() + "/sub"));
    TypeAndEnter(d, typed);
    const QString expectedDir = QString::fromStdString(
        fs::path(f.Dir() + listedDir.toStdString()).lexically_normal().string());
    QString shown = qobject_cast<QLabel*>(d.Control(kIdDirLabel))->text();
    QCOMPARE(fs::path(shown.toStdString()).lexically_normal().string() + "/",
             fs::path(expectedDir.toStdString() + "/").lexically_normal().string());
    QCOMPARE(QString::fromStdString(d.FileSpec()), spec);
    if (listedDir != "/..") QCOMPARE(Items(List(d, kIdFileList)), files);
    QCOMPARE(f.questions.beeps, beep ? 1 : 0);
    // Nothing was sent by a listing.
    QVERIFY(f.calc().Memory().empty());
    const QStringList dirs = Items(List(d, kIdDirList));
    QCOMPARE(dirs.front(), QString("[..]"));
    QVERIFY(!dirs.contains("[.hiddendir]"));
    QVERIFY(dirs.contains("[-/-]"));
    if (listedDir.isEmpty()) QVERIFY(dirs.contains("[sub]"));
}

void MainDialogTest::browserSingleClickAndSendLabel() {
    DialogFixture f;
    fs::create_directory(f.Dir() + "/sub");
    WriteFile(f.Dir() + "/sub/c.85n", Ti85File("CEE"));
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.85n", Ti85File("BEE"));
    MainDialog& d = f.dialog();
    TypeAndEnter(d, "*.8??");
    QListWidget* dirs = List(d, kIdDirList);
    // A single click on a directory shows it with the wildcards in the box, without listing.
    dirs->setFocus();
    dirs->setCurrentItem(Item(dirs, "[sub]"));
    QCOMPARE(Combo(d)->currentText(), QString("sub/*.8??"));
    QCOMPARE(Items(List(d, kIdFileList)), QStringList({"a.85n", "b.85n"}));
    // Enter with the focus on the directory list lists it.
    QTest::keyClick(dirs, Qt::Key_Return);
    QCOMPARE(Items(List(d, kIdFileList)), QStringList({"c.85n"}));
    QCOMPARE(Combo(d)->currentText(), QString("*.8??")); // the filter entry is selected
    TypeAndEnter(d, "..");
    QListWidget* files = List(d, kIdFileList);
    files->selectAll();
    QCOMPARE(Button(d, kIdSend)->text(), QString("S&end Selected"));
    files->clearSelection();
    files->setCurrentItem(Item(files, "b.85n"));
    QCOMPARE(Button(d, kIdSend)->text(), QString("S&end..."));
    QCOMPARE(Combo(d)->currentText(), QString("b.85n"));
    // Choosing a filter from the box's list lists at once.
    Combo(d)->activated(1);
    QCOMPARE(QString::fromStdString(d.FileSpec()), QString("*.9??"));
    QVERIFY(Items(files).isEmpty());
}

void MainDialogTest::dropSendsFilesAndReportsLongNames() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    const std::string longName = f.Dir() + "/" + std::string(90, 'l') + ".85n";
    WriteFile(longName, Ti85File("LONG"));
    MainDialog& d = f.dialog();
    d.SendDroppedFiles({longName, f.Dir() + "/a.85n"});
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(f.questions.messages[0].title), QString("Error"));
    QCOMPARE(QString::fromStdString(f.questions.messages[0].text),
             QString("Name of item number 0 is too long."));
    QCOMPARE(Held(f.calc()), QStringList({"AY"}));
    QCOMPARE(EotsFromPc(f.calc()), 1);
    // The browser lists the last dropped name.
    QCOMPARE(Items(List(d, kIdFileList)), QStringList({"a.85n"}));
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));

    // A real drop from a file manager: its URLs reach the same command once the drop is done.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.Dir() + "/a.85n"))});
    const QPoint inside(d.width() / 2, d.height() / 2);
    QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&d, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&d, &drop);
    QTRY_COMPARE(EotsFromPc(f.calc()), 2);

    // While click-send mode waits, dropped files are files of the mode.
    Button(d, kIdSend)->click();
    d.SendDroppedFiles({f.Dir() + "/a.85n"});
    QCOMPARE(d.State().ClickSend, 1);
    QCOMPARE(EotsFromPc(f.calc()), 2);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Do&ne"));
}

void MainDialogTest::stopInTheMiddleReleasesLinesAndKeepsNothing() {
    DialogFixture f;
    WriteFile(f.Dir() + "/big.85p", Ti85File("BIG", 30000, 0x12));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    bool stoppedMidway = false;
    DuringTransfer(d, 2000, [&] {
        stoppedMidway = d.CommandRunning();
        QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton);
    });
    QVERIFY(DoubleClick(List(d, kIdFileList), "big.85p"));
    QVERIFY(stoppedMidway);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    QCOMPARE(dynamic_cast<VirtualLine*>(d.State().Port)->PcDriven(), 3);
    QVERIFY(f.calc().Memory().empty());
    QCOMPARE(EotsFromPc(f.calc()), 0);
    QCOMPARE(d.MeterControl()->meter().Pos, 0);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));

    // A receive stopped in the middle leaves no file, and none half-written.
    std::string error;
    const std::string other = f.Dir() + "/sub";
    fs::create_directory(other);
    WriteFile(other + "/big.85p", Ti85File("BIG", 30000, 0x12));
    QVERIFY(f.calc().LoadFile(other + "/big.85p", error));
    const auto before = f.Entries();
    DuringTransfer(d, 2000, [&] { QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton); });
    Button(d, kIdReceive)->click();
    QCOMPARE(f.Entries(), before);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
}

void MainDialogTest::dropAndCloseDuringATransfer() {
    DialogFixture f;
    WriteFile(f.Dir() + "/big.85p", Ti85File("BIG", 30000, 0x12));
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QSignalSpy closed(&d, &MainDialog::closed);
    bool windowKept = false;
    DuringTransfer(d, 1000, [&] {
        // A drop does not start a second send inside the first ...
        d.SendDroppedFiles({f.Dir() + "/a.85n"});
        // ... and a close request stops the transfer, keeping the window for it.
        d.close();
        windowKept = d.isVisible() && closed.isEmpty();
    });
    QVERIFY(DoubleClick(List(d, kIdFileList), "big.85p"));
    QVERIFY(windowKept);
    QVERIFY(!Held(f.calc()).contains("AY"));
    QVERIFY(f.calc().Memory().empty());
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!d.isVisible());
}

void MainDialogTest::stopWhileTheCalculatorIsSilent() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    f.calc().InjectFault(vcalc::Fault::NeverAnswer);
    // The wait pumps events: a click on Stop arrives through it, and so does painting.
    bool menuAnswered = false;
    QTimer::singleShot(30, [&] {
        d.MenuAction(kCmdInvertLines)->trigger();
        menuAnswered = d.State().InvertLines == 1;
        QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton);
    });
    QVERIFY(DoubleClick(List(d, kIdFileList), "a.85n"));
    QVERIFY(menuAnswered);
    QCOMPARE(dynamic_cast<VirtualLine*>(d.State().Port)->PcDriven(), 3);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
    QVERIFY(f.questions.messages.empty());
}

void MainDialogTest::silentWaitSleepsUntilAnEventOrATimer() {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    EventPump pump;
    QVERIFY(pump.WakeFd() >= 0);
    pump.SetLongestSleep(hours{1});
    LinkState s;
    pump.Pump(s);
    // Qt's timers are kept: a silent wait wakes for the next one, not an hour later.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer); // a coarse one may fire 5 % late
    timer.start(3000);
    QCoreApplication::processEvents();
    pump.Pump(s);
    QVERIFY(pump.Interval(s) > EventPump::kBusyInterval);
    QVERIFY(pump.Interval(s) <= milliseconds{3000});
    timer.stop();
    // An event posted by another thread (as the window system's reader thread posts a click)
    // makes the pump due at once, until the queue is emptied.
    bool delivered = false;
    std::thread poster([&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    });
    poster.join();
    QCOMPARE(pump.Interval(s), milliseconds{0});
    pump.Pump(s);
    QVERIFY(delivered);
    QVERIFY(pump.Interval(s) > milliseconds{0});
    // The calculator moved since the last pump: the queue is emptied on the clock.
    ++s.LineEvents;
    QCOMPARE(pump.Interval(s), EventPump::kBusyInterval);
}

void MainDialogTest::stopPostedDuringASilentReceiveWritesNothing() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    std::string error;
    const std::string other = f.Dir() + "/sub";
    fs::create_directory(other);
    WriteFile(other + "/x.85n", Ti85File("X"));
    QVERIFY(f.calc().LoadFile(other + "/x.85n", error));
    f.calc().InjectFault(vcalc::Fault::NeverAnswer);
    const auto before = f.Entries();
    // No pump on the clock: only the event itself can end the wait's sleep.
    d.Pump().SetLongestSleep(std::chrono::hours{1});
    std::atomic<bool> stopped{false};
    std::atomic<bool> ended{false};
    std::thread clicker([&] {
        while (!stopped && !ended) {
            QMetaObject::invokeMethod(
                &d,
                [&] {
                    if (!d.CommandRunning() || stopped) return;
                    QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton);
                    stopped = true;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
    });
    // Started from the event loop, as a click runs in the program: the wait's pumps are nested.
    QEventLoop loop;
    QTimer::singleShot(0, &d, [&] {
        Button(d, kIdReceive)->click();
        loop.quit();
    });
    loop.exec();
    ended = true;
    clicker.join();
    QVERIFY(stopped);
    QCOMPARE(f.Entries(), before);
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    QCOMPARE(dynamic_cast<VirtualLine*>(d.State().Port)->PcDriven(), 3);
}

void MainDialogTest::cableChosenDuringATransfer() {
    DialogFixture f;
    WriteFile(f.Dir() + "/big.85p", Ti85File("BIG", 30000, 0x12));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    vcalc::VirtualCalculator* first = &f.calc();
    // The menu moves the running transfer to the new cable; the old one stays alive under
    // the waits that may still hold it, until the command has ended. Nothing answers there,
    // so the user stops.
    DuringTransfer(d, 1000, [&] {
        d.ChooseCable("virtual:ti86");
        QTimer::singleShot(20, [&] { QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton); });
    });
    QVERIFY(DoubleClick(List(d, kIdFileList), "big.85p"));
    QVERIFY(&f.calc() != first);
    QCOMPARE(f.calc().model(), vcalc::Model::Ti86);
    QVERIFY(f.calc().Memory().empty());
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    QCOMPARE(dynamic_cast<VirtualLine*>(d.State().Port)->PcDriven(), 3);
    QVERIFY(d.CableAction("virtual:ti86")->isChecked());
}

// Writes TI-85 files X and Y under from/, opens the dialog, and loads both into its virtual
// calculator, as if the user had put them on it.
static bool StartWithXAndYOnTheCalculator(DialogFixture& f) {
    fs::create_directory(f.Dir() + "/from");
    WriteFile(f.Dir() + "/from/x.85n", Ti85File("X"));
    WriteFile(f.Dir() + "/from/y.85n", Ti85File("Y"));
    f.dialog();
    std::string error;
    return f.calc().LoadFile(f.Dir() + "/from/x.85n", error) &&
           f.calc().LoadFile(f.Dir() + "/from/y.85n", error);
}

void MainDialogTest::receiveAddsFilesToTheList() {
    DialogFixture f;
    QVERIFY(StartWithXAndYOnTheCalculator(f));
    MainDialog& d = f.dialog();
    Button(d, kIdReceive)->click();
    const QStringList listed = Items(List(d, kIdFileList));
    QCOMPARE(listed.size(), 2);
    for (const QString& name : listed) {
        const auto got = ReadFileBytes(f.Dir() + "/" + name.toStdString());
        const auto sent = ReadFileBytes(f.Dir() + "/from/" + name.toLower().toStdString());
        // The same variable: the data section from its header on.
        QVERIFY(got.size() == sent.size());
        QVERIFY(std::equal(got.begin() + 53, got.end(), sent.begin() + 53));
    }
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
}

void MainDialogTest::receiveGroupAsksForTheName() {
    DialogFixture f;
    QVERIFY(StartWithXAndYOnTheCalculator(f));
    MainDialog& d = f.dialog();
    f.questions.names = {std::string("all")};
    Button(d, kIdReceiveGroup)->click();
    QCOMPARE(f.questions.promptTitles.size(), std::size_t{1});
    QCOMPARE(Items(List(d, kIdFileList)), QStringList({"all.85G"}));
    QVERIFY(f.questions.messages.empty());
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
}

void MainDialogTest::screenShotLeavesOneBitImageOnClipboard() {
    DialogFixture f("virtual:ti86");
    MainDialog& d = f.dialog();
    QGuiApplication::clipboard()->setText("earlier");
    std::vector<std::uint8_t> screen(1024, 0);
    screen[0] = 0xF0;  // four dark pixels, then four light
    screen[17] = 0x01; // row 1, pixel 15
    f.calc().SetScreen(screen);
    Button(d, kIdScreenShot)->click();
    QCOMPARE(QString::fromStdString(f.Status()), QString("Screen copied to clipboard. Ready."));
    QCOMPARE(QString::fromStdString(f.Text(kIdModel)), QString("TI86"));
    const QImage image = QGuiApplication::clipboard()->image();
    QCOMPARE(image.size(), QSize(128, 64));
    for (int x = 0; x < 8; ++x)
        QCOMPARE(qGray(image.pixel(x, 0)) < 128, x < 4);
    QVERIFY(qGray(image.pixel(15, 1)) < 128);
    QVERIFY(qGray(image.pixel(14, 1)) >= 128);
    QVERIFY(qGray(image.pixel(0, 1)) >= 128);

    // Clipped on a TI-89 family calculator: 160 x 100.
    DialogFixture g("virtual:ti92");
    g.dialog().OnCommand(kCmdClipScreenShots);
    Button(g.dialog(), kIdScreenShot)->click();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(160, 100));
}

void MainDialogTest::menuToggles_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("202") << 202 << "Invert Lines";
    QTest::newRow("203") << 203 << "Clip Screen-Shots";
    QTest::newRow("204") << 204 << "Backup in 4 parts";
    QTest::newRow("207") << 207 << "Do not send folder name";
    QTest::newRow("208") << 208 << "Save as TI92+ files";
    QTest::newRow("209") << 209 << "Under Var-Link menu only";
}

void MainDialogTest::menuToggles() {
    QFETCH(int, id);
    QFETCH(QString, text);
    DialogFixture f;
    // A flag stored as 2 counts as set and carries its check mark; the first toggle clears it.
    const char* keys[] = {"invert_lines", "ti89clipss", "ti86backup",
                          "ti89sendfold", "ti89save92", "ti89menuonly"};
    const int index = id == 202   ? 0
                      : id == 203 ? 1
                      : id == 204 ? 2
                      : id == 207 ? 3
                      : id == 208 ? 4
                                  : 5;
    f.WriteSetting(keys[index], "2");
    MainDialog& d = f.dialog();
    QAction* action = d.MenuAction(id);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    std::int16_t* flag = FlagOfCommand(d.State(), id);
    QCOMPARE(*flag, std::int16_t{2});
    QVERIFY(action->isChecked());
    action->trigger();
    QCOMPARE(*flag, std::int16_t{0});
    QVERIFY(!action->isChecked());
    action->trigger();
    QCOMPARE(*flag, std::int16_t{1});
    QVERIFY(action->isChecked());
    // Nothing reaches the file until "Save Options".
    QCOMPARE(QString::fromStdString(f.ReadSetting(keys[index])), QString("2"));
}

void MainDialogTest::portCommandMovesTheCheckMark() {
    DialogFixture f;
    f.WriteSetting("portnum", "2");
    MainDialog& d = f.dialog();
    const auto checkedPorts = [&] {
        QList<int> out;
        for (int id = 300; id <= 307; ++id) {
            if (d.MenuAction(id)->isChecked()) out << id;
        }
        return out;
    };
    QCOMPARE(checkedPorts(), QList<int>({302}));
    QCOMPARE(d.MenuAction(305)->text(), QString("0x2F8 - COM"));
    d.MenuAction(305)->trigger();
    QCOMPARE(checkedPorts(), QList<int>({305}));
    QCOMPARE(d.State().PortNum, std::int16_t{5});
    QCOMPARE(d.State().OutPort, std::uint16_t{0x2F8 + 4});
    QCOMPARE(d.State().InPort, std::uint16_t{0x2F8 + 6});
    // The port item chose the port cable: on this machine it may not open, and then it says
    // so and refuses transfers.
    QVERIFY(d.CableAction("port")->isChecked());
    QVERIFY(!d.CableAction("virtual:ti85")->isChecked());
    if (!d.Cable().IsOpen()) {
        QVERIFY(!f.Status().empty());
        Button(d, kIdReceive)->click();
        QCOMPARE(QString::fromStdString(f.questions.messages.back().title), QString("Error"));
        QCOMPARE(d.State().Transferring, std::int16_t{0});
        QVERIFY(!d.CommandRunning());
    }
}

void MainDialogTest::linkingDelayBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("shownNext");
    QTest::newRow("zero") << "0" << 0 << "0";
    QTest::newRow("in range") << "  1200 ms" << 1200 << "1200";
    QTest::newRow("above 32767 wraps to negative") << "40000" << 40000 << "-25536";
    QTest::newRow("minus one") << "-1" << 65535 << "-1";
    QTest::newRow("no digits") << "slow" << 0 << "0";
    QTest::newRow("beyond 16 bits") << "65537" << 1 << "1";
}

void MainDialogTest::linkingDelayBox() {
    QFETCH(QString, typed);
    QFETCH(int, speed);
    QFETCH(QString, shownNext);
    DialogFixture f;
    MainDialog& d = f.dialog();
    f.questions.inputs = {typed.toStdString(), std::nullopt};
    d.MenuAction(kCmdLinkingDelay)->trigger();
    QCOMPARE(f.questions.asked[0].title, std::string("Linking Delay"));
    QCOMPARE(f.questions.asked[0].prompt, std::string("Input linking delay (0-32000)"));
    QCOMPARE(f.questions.asked[0].size, std::size_t{255});
    QCOMPARE(f.questions.asked[0].shown, std::string("0"));
    QCOMPARE(int(d.State().Speed), speed);
    d.MenuAction(kCmdLinkingDelay)->trigger(); // Cancel changes nothing
    QCOMPARE(QString::fromStdString(f.questions.asked[1].shown), shownNext);
    QCOMPARE(int(d.State().Speed), speed);
}

void MainDialogTest::folderBox() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    QAction* item = d.MenuAction(kCmdSendToFolder);
    f.questions.inputs = {std::string("games_and_more"), std::nullopt, std::string("")};
    item->trigger();
    QCOMPARE(f.questions.asked[0].title, std::string("Folder Name"));
    QCOMPARE(f.questions.asked[0].prompt,
             std::string("Name of default folder to send variables to:"));
    QCOMPARE(f.questions.asked[0].shown, std::string("main"));
    QCOMPARE(f.questions.asked[0].size, std::size_t{8});
    QCOMPARE(std::string(d.State().Ti89Folder), std::string("games_a"));
    QCOMPARE(d.State().Ti89ToFold, std::int16_t{1});
    QVERIFY(item->isChecked());
    item->trigger(); // Cancel: off, the name kept for next time
    QCOMPARE(d.State().Ti89ToFold, std::int16_t{0});
    QVERIFY(!item->isChecked());
    QCOMPARE(std::string(d.State().Ti89Folder), std::string("games_a"));
    QCOMPARE(f.questions.asked[1].shown, std::string("games_a"));
    item->trigger(); // OK with an empty name: on, with the empty name
    QCOMPARE(d.State().Ti89ToFold, std::int16_t{1});
    QCOMPARE(std::string(d.State().Ti89Folder), std::string(""));
    QVERIFY(item->isChecked());
}

void MainDialogTest::saveOptionsAndTheNextStartReadsThem() {
    DialogFixture f;
    fs::create_directory(f.Dir() + "/sub");
    WriteFile(f.Dir() + "/sub/c.85n", Ti85File("CEE"));
    WriteFile(f.Dir() + "/sub/d.92p", Ti85File("DEE"));
    MainDialog& d = f.dialog();
    TypeAndEnter(d, "sub/*.8??");
    d.MenuAction(kCmdInvertLines)->trigger();
    d.MenuAction(kCmdMenuOnly)->trigger();
    f.questions.inputs = {std::string("777")};
    d.MenuAction(kCmdLinkingDelay)->trigger();
    d.ChooseCable("virtual:ti89");
    d.MenuAction(kCmdSaveOptions)->trigger();
    QVERIFY(f.questions.messages.empty());
    QCOMPARE(QString::fromStdString(f.ReadSetting("start_dir")),
             QString::fromStdString(f.Dir() + "/sub/*.8??"));
    QCOMPARE(QString::fromStdString(f.ReadSetting("cable")), QString("virtual:ti89"));
    QCOMPARE(QString::fromStdString(f.ReadSetting("speed")), QString("777"));
    QCOMPARE(QString::fromStdString(f.ReadSetting("calc_type")), QString("8"));

    auto next = f.Restart();
    QCOMPARE(next->State().InvertLines, std::int16_t{1});
    QCOMPARE(next->State().Ti89MenuOnly, std::int16_t{1});
    QVERIFY(next->MenuAction(kCmdInvertLines)->isChecked());
    QVERIFY(next->MenuAction(kCmdMenuOnly)->isChecked());
    QVERIFY(!next->MenuAction(kCmdClipScreenShots)->isChecked());
    QCOMPARE(int(next->State().Speed), 777);
    QVERIFY(next->CableAction("virtual:ti89")->isChecked());
    QCOMPARE(qobject_cast<QLabel*>(next->Control(kIdModel))->text(), QString("TI89,TI92+"));
    QCOMPARE(Items(List(*next, kIdFileList)), QStringList({"c.85n"}));
    QCOMPARE(QString::fromStdString(next->FileSpec()), QString("*.8??"));

    // A single file name in the box: its full path is the start, and only it is listed.
    auto* box = Combo(*next);
    box->setEditText("c.85n");
    next->MenuAction(kCmdSaveOptions)->trigger();
    QCOMPARE(QString::fromStdString(f.ReadSetting("start_dir")),
             QString::fromStdString(f.Dir() + "/sub/c.85n"));
    // A start directory that cannot be listed falls back to all files of the current one.
    f.WriteSetting("start_dir", "/no/such/dir/*.8??");
    auto third = f.Restart();
    QCOMPARE(QString::fromStdString(third->FileSpec()), QString("*.*"));
}

void MainDialogTest::cableChoicesFromTheCoreList() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    QVERIFY(d.CableAction("virtual:ti85")->isChecked());
    // Every kind of the core's list has its item.
    for (const char* choice : {"port", "device", "socket", "virtual:ti92p"})
        QVERIFY2(d.CableAction(choice), choice);
    d.CableAction("virtual:ti92p")->trigger();
    QVERIFY(d.CableAction("virtual:ti92p")->isChecked());
    QVERIFY(!d.CableAction("virtual:ti85")->isChecked());
    QCOMPARE(qobject_cast<QLabel*>(d.Control(kIdModel))->text(), QString("TI89,TI92+"));
    QCOMPARE(f.calc().model(), vcalc::Model::Ti92Plus);
    // A device file that does not exist: the message names it, and no transfer starts.
    f.questions.inputs = {std::string(f.Dir() + "/ttyNONE")};
    d.CableAction("device")->trigger();
    QCOMPARE(f.questions.asked.back().title, std::string("Port device file"));
    QVERIFY(!d.Cable().IsOpen());
    QVERIFY(f.Status().find("ttyNONE") != std::string::npos);
    Button(d, kIdScreenShot)->click();
    QVERIFY(f.questions.messages.back().text.find("ttyNONE") != std::string::npos);
    QVERIFY(!d.CommandRunning());
    // A byte cable of the list the same way; an empty name for it says what is missing.
    QVERIFY(d.CableAction("gray"));
    f.questions.inputs = {std::string(f.Dir() + "/ttyGRAY"), std::string("")};
    d.CableAction("gray")->trigger();
    QVERIFY(!d.Cable().IsOpen());
    QVERIFY(f.Status().find("ttyGRAY") != std::string::npos);
    d.CableAction("gray")->trigger();
    QCOMPARE(QString::fromStdString(f.Status()), QString("Name the device file of the cable."));
    QVERIFY(d.CableAction("gray")->isChecked());
}

// A TI-84 Plus chosen from the Cable menu: its label; "Send to archive" puts what is sent into
// its archive; both are saved and come back at the next start.
void MainDialogTest::newerModelAndTheArchiveItem() {
    DialogFixture f;
    const std::vector<unsigned char> data = {3, 0, 0xDE, 0x2A, 0x41};
    const files::Ti8xEntryData entry{vcalc::BuildVarHeader(vcalc::Model::Ti84Plus, 5, 0x05, "HI"),
                                     {data}};
    WriteFile(f.Dir() + "/hi.8xp", files::WriteTi8xFile(0x23, std::span(&entry, 1)));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QVERIFY(d.CableAction("virtual:ti84p"));
    d.CableAction("virtual:ti84p")->trigger();
    QCOMPARE(f.calc().model(), vcalc::Model::Ti84Plus);
    QCOMPARE(qobject_cast<QLabel*>(d.Control(kIdModel))->text(), QString("TI84+"));
    QAction* archive = d.MenuAction(kCmdSendToArchive);
    QVERIFY(archive);
    QCOMPARE(archive->text(), QString("Send to archive"));
    QVERIFY(!archive->isChecked());
    archive->trigger();
    QCOMPARE(d.State().SendToArchive, std::int16_t{1});
    QVERIFY(DoubleClick(List(d, kIdFileList), "hi.8xp"));
    QCOMPARE(f.calc().Memory().size(), std::size_t{1});
    QCOMPARE(int(f.calc().Memory()[0].attribute), 3); // archived
    QCOMPARE(QString::fromStdString(f.Status()), QString("Ready."));
    d.MenuAction(kCmdSaveOptions)->trigger();
    QCOMPARE(QString::fromStdString(f.ReadSetting("send_archive")), QString("1"));
    QCOMPARE(QString::fromStdString(f.ReadSetting("calc_model")), QString("ti84p"));
    auto next = f.Restart();
    QVERIFY(next->MenuAction(kCmdSendToArchive)->isChecked());
    QVERIFY(next->CableAction("virtual:ti84p")->isChecked());
    QCOMPARE(qobject_cast<QLabel*>(next->Control(kIdModel))->text(), QString("TI84+"));
}

void MainDialogTest::missingTransferBufferRefusesTransfers() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    d.State().TransferBuf.clear();
    d.State().TransferBuf.shrink_to_fit();
    Button(d, kIdReceive)->click();
    QVERIFY(DoubleClick(List(d, kIdFileList), "a.85n"));
    d.SendDroppedFiles({f.Dir() + "/a.85n"});
    QCOMPARE(f.questions.messages.size(), std::size_t{3});
    for (const AskedMessage& m : f.questions.messages) {
        QCOMPARE(QString::fromStdString(m.title), QString("Quenbix"));
        QVERIFY(m.text.find("No free memory") == 0);
    }
    QVERIFY(f.calc().Log().empty());
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
}

void MainDialogTest::escapeButton2AndCloseRequest() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    QSignalSpy closed(&d, &MainDialog::closed);
    Button(d, kIdSend)->click(); // click-send mode: Escape is Done
    QTest::keyClick(&d, Qt::Key_Escape);
    QCOMPARE(d.State().ClickSend, 0);
    QCOMPARE(EotsFromPc(f.calc()), 1);
    QVERIFY(d.isVisible());
    QCOMPARE(closed.count(), 0);
    QTest::keyClick(&d, Qt::Key_Escape); // idle: Exit, at once, with no question
    QCOMPARE(closed.count(), 1);
    QVERIFY(!d.isVisible());
    QVERIFY(f.questions.messages.empty());
}

void MainDialogTest::rightPressOpensMenuOnlyOnTheSurface() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    const auto pressOn = [&](QWidget* w) {
        const QPoint at = w->mapTo(&d, w->rect().center());
        QWidget* target = d.childAt(at) ? d.childAt(at) : &d;
        QTest::mousePress(target, Qt::RightButton, {}, target->mapFrom(&d, at));
        const bool open = d.Popup()->isVisible();
        d.Popup()->hide();
        return open;
    };
    QVERIFY(pressOn(d.Control(kIdStatus)));
    QVERIFY(pressOn(d.Control(kIdModel)));
    QVERIFY(!pressOn(List(d, kIdFileList)->viewport()));
    QVERIFY(!pressOn(d.Control(kIdReceive)));
    QVERIFY(!pressOn(d.Control(kIdMeter)));
    // Alt+M presses the hidden button 135 (the key itself is pressed in the Xvfb test).
    QCOMPARE(Button(d, kIdMenuButton)->shortcut(), QKeySequence("Alt+M"));
    Button(d, kIdMenuButton)->click();
    QVERIFY(d.Popup()->isVisible());
    d.Popup()->hide();
    // The menu's tree.
    QStringList top;
    for (QAction* a : d.Popup()->actions())
        top << a->text();
    // The design's items first; the program's own after a second separator.
    QCOMPARE(top.mid(0, 5),
             QStringList({"Settings", "Calculator specific", "", "Save Options", ""}));
    QVERIFY(top.contains("&About Quenbix..."));
}

void MainDialogTest::helpOpensTheInstalledFile() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    Button(d, kIdHelp)->click();
    QVERIFY(d.Help());
    QVERIFY(d.Help()->isVisible());
    QVERIFY(d.Help()->toPlainText().contains("Contents"));
    QVERIFY(f.questions.messages.empty());
    d.OnCommand(kCmdHelp); // 206, no menu item: the same help
    QVERIFY(d.Help()->isVisible());
}

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
