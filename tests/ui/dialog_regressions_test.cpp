// SPDX-License-Identifier: GPL-3.0-or-later
// Faults found trying the desktop program as a user would, each pinned by the test named
// after it: the real widgets offscreen, the virtual calculator at the cable's end.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <set>

#include "ui/dialog_state.h"
#include "ui/status_label.h"
#include "ui/ui_fixture.h"
#include "vcalc/virtual_calculator.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;
namespace fs = std::filesystem;

namespace {

QStringList Held(vcalc::VirtualCalculator& c) {
    QStringList out;
    for (const auto& v : c.Memory())
        out << QString::fromStdString(v.name);
    return out;
}

// The mnemonic letter of a text ("S&end..." gives E), or 0.
QChar Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&') return text[i + 1].toUpper();
            ++i;
        }
    }
    return {};
}

} // namespace

class DialogRegressionsTest : public QObject {
    Q_OBJECT
  private slots:
    void nameThatIsNotUtf8IsSentByItsBytes();
    void longStartDirectoryIsNeverReadHalfCut();
    void commandAfterAStoppedSendDoesNotWaitForEver();
    void statusTextsAreShownWhole();
    void doubleClickOnStopDoesNotQuit();
    void everyMnemonicShownWorks();
    void sameVirtualModelKeepsItsMemory();
    void receiveThatGetsNothingSaysSo();
};

void DialogRegressionsTest::nameThatIsNotUtf8IsSentByItsBytes() {
    DialogFixture f;
    const std::string name = "caf\xE9.85n"; // Latin-1, no valid UTF-8
    WriteFile(f.Dir() + "/" + name, Ti85File("CAFE"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QListWidget* files = List(d, kIdFileList);
    QCOMPARE(files->count(), 1);
    const QString shown = files->item(0)->text();
    QVERIFY(shown.contains(QChar(0xFFFD)));

    // A double-click sends it.
    QVERIFY(DoubleClick(files, shown));
    QCOMPARE(Held(f.calc()), QStringList({"CAFE"}));
    QVERIFY(f.questions.messages.empty());

    // Picked in the list and sent with Enter from the box that shows it.
    f.calc().Memory().clear();
    files->clearSelection();
    files->setCurrentItem(files->item(0));
    QCOMPARE(Combo(d)->currentText(), shown);
    QTest::keyClick(Combo(d)->lineEdit(), Qt::Key_Return);
    QCOMPARE(Held(f.calc()), QStringList({"CAFE"}));

    // Dropped from a file manager, which percent-encodes the name's bytes.
    f.calc().Memory().clear();
    const QByteArray path = QByteArray::fromStdString(f.Dir() + "/" + name);
    DropOn(&d, {QUrl::fromEncoded("file://" + path.toPercentEncoding("/"))});
    QTRY_COMPARE(Held(f.calc()), QStringList({"CAFE"}));
    QVERIFY(f.questions.messages.empty());
}

void DialogRegressionsTest::longStartDirectoryIsNeverReadHalfCut() {
    DialogFixture f;
    const std::string sub(70, 'd');
    const std::string longDir = f.Dir() + "/" + sub;
    fs::create_directory(longDir);
    WriteFile(longDir + "/deep.85n", Ti85File("DEEP"));
    WriteFile(f.Dir() + "/top.85n", Ti85File("TOP"));
    MainDialog& d = f.dialog();
    auto* box = Combo(d);
    box->setFocus();
    box->lineEdit()->setText(QString::fromStdString(sub + "/*.8??"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(Items(List(d, kIdFileList)), QStringList({"deep.85n"}));
    d.MenuAction(kCmdSaveOptions)->trigger();
    QVERIFY(f.questions.messages.empty());
    QVERIFY(f.ReadSetting("start_dir").size() > 79);

    // The next start, from elsewhere, lists the saved directory itself.
    fs::current_path(f.Dir());
    auto next = f.Restart();
    QCOMPARE(Items(List(*next, kIdFileList)), QStringList({"deep.85n"}));
    QCOMPARE(QString::fromStdString(next->FileSpec()), QString("*.8??"));
    QCOMPARE(QString::fromStdString(fs::current_path().string()), QString::fromStdString(longDir));
}

void DialogRegressionsTest::commandAfterAStoppedSendDoesNotWaitForEver() {
    vcalc::ManualClock clock; // outlives the dialog, which releases the lines on its way out
    DialogFixture f;
    WriteFile(f.Dir() + "/big.85p", Ti85File("BIG", 30000, 0x12));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    f.calc().SetClock(clock);
    DuringTransfer(d, 2000, [&] { QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton); });
    QVERIFY(DoubleClick(List(d, kIdFileList), "big.85p"));
    QVERIFY(!d.CommandRunning());

    // The user comes back a while later: the calculator gave up the stopped exchange long ago.
    clock.Advance(std::chrono::seconds(3));
    QGuiApplication::clipboard()->clear();
    bool hadToStop = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        hadToStop = true;
        QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton);
    });
    guard.start(10000);
    Button(d, kIdScreenShot)->click();
    guard.stop();
    QVERIFY(!hadToStop);
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
    QCOMPARE(QString::fromStdString(f.Status()), QString("Screen copied to clipboard. Ready."));
}

void DialogRegressionsTest::statusTextsAreShownWhole() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    StatusLabel* status = d.StatusLine();
    // The design's texts, and a long path of a send.
    const QString clickSend = "Double-Click on each file to send. Press Done to end.";
    d.SetStatus(clickSend.toStdString());
    QVERIFY(status->HowShown() != StatusLabel::Fit::CutInTheMiddle);
    QCOMPARE(status->ShownLines().join(' '), clickSend);
    for (const QString& line : status->ShownLines())
        QVERIFY(QFontMetrics(status->font()).horizontalAdvance(line) > 0);

    const QString sending =
        "Sending " + QString::fromStdString(f.Dir()) + "/calculators/TI86/games/win98.86p";
    d.SetStatus(sending.toStdString());
    const QStringList lines = status->ShownLines();
    if (status->HowShown() == StatusLabel::Fit::CutInTheMiddle) {
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith("Sending /"));
        QVERIFY(lines[0].endsWith("win98.86p"));
    } else {
        QCOMPARE(lines.join(' ').remove(' '), QString(sending).remove(' '));
    }
    QCOMPARE(status->toolTip(), sending);
    QCOMPARE(status->accessibleDescription(), sending);
    QCOMPARE(status->text(), sending);
}

void DialogRegressionsTest::doubleClickOnStopDoesNotQuit() {
    DialogFixture f;
    WriteFile(f.Dir() + "/big.85p", Ti85File("BIG", 30000, 0x12));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QSignalSpy closed(&d, &MainDialog::closed);
    DuringTransfer(d, 2000, [&] { QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton); });
    QVERIFY(DoubleClick(List(d, kIdFileList), "big.85p"));
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
    // The second click of the double-click, right after the transfer ended.
    QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton);
    QVERIFY(closed.isEmpty());
    QVERIFY(d.isVisible());
    // A click of its own later is Exit.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(Button(d, kIdButton2), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
}

void DialogRegressionsTest::everyMnemonicShownWorks() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // No two controls shown at once share a mnemonic, idle or in click-send mode.
    const auto mnemonicsShown = [&d] {
        std::multiset<QChar> seen;
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&d)) continue;
            QString text;
            if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
            if (auto* l = qobject_cast<QLabel*>(w); l && l->textFormat() != Qt::PlainText)
                text = l->text();
            if (const QChar m = Mnemonic(text); !m.isNull()) seen.insert(m);
        }
        for (const QChar m : seen)
            if (seen.count(m) > 1) return QString("shared: ") + m;
        return QString();
    };
    QCOMPARE(mnemonicsShown(), QString());

    // Alt+S is Send (click-send mode with nothing selected), Alt+N then Done.
    QTest::keyClick(&d, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(d.State().ClickSend, 1);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Do&ne"));
    QCOMPARE(mnemonicsShown(), QString());
    QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(d.State().ClickSend, 0);
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));

    // Idle, Alt+N moves the focus to the file-name box.
    d.Control(kIdHelp)->setFocus();
    QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(Combo(d)->hasFocus());
}

void DialogRegressionsTest::sameVirtualModelKeepsItsMemory() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.85n", Ti85File("BEE"));
    WriteFile(f.Dir() + "/notes.txt", {'h', 'i'});
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QVERIFY(DoubleClick(List(d, kIdFileList), "a.85n"));
    QCOMPARE(Held(f.calc()), QStringList({"AY"}));
    d.ChooseCable("virtual:ti89");
    QVERIFY(f.calc().Memory().empty());
    d.ChooseCable("virtual:ti85");
    QCOMPARE(Held(f.calc()), QStringList({"AY"}));

    // Files selected in the list are loaded into it from the menu, as --vcalc-load does.
    QListWidget* files = List(d, kIdFileList);
    files->clearSelection();
    for (const char* name : {"b.85n", "notes.txt"})
        Item(files, name)->setSelected(true);
    d.LoadIntoVirtualAction()->trigger();
    QCOMPARE(Held(f.calc()), QStringList({"AY", "BEE"}));
    QCOMPARE(QString::fromStdString(f.Status()),
             QString("Loaded 1 file into the virtual TI-85. Ready."));
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(f.questions.messages[0].text).contains("notes.txt"));
}

void DialogRegressionsTest::receiveThatGetsNothingSaysSo() {
    DialogFixture f;
    MainDialog& d = f.dialog();
    Button(d, kIdReceive)->click(); // the calculator sends its end of transmission alone
    QCOMPARE(QString::fromStdString(f.Status()),
             QString("Nothing was received: the calculator sent no variable. Ready."));
    // With a variable: "Ready." as designed.
    std::string error;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    QVERIFY(f.calc().LoadFile(f.Dir() + "/a.85n", error));
    fs::remove(f.Dir() + "/a.85n");
    Button(d, kIdReceive)->click();
    QVERIFY(fs::exists(f.Dir() + "/AY.85n") || !f.Entries().empty());
    QVERIFY(QString::fromStdString(f.Status()).endsWith("Ready."));
    QVERIFY(!QString::fromStdString(f.Status()).startsWith("Nothing"));
}

QTEST_MAIN(DialogRegressionsTest)
#include "dialog_regressions_test.moc"
