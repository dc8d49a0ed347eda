// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog's plain code: the state tables, dialog units, the browser's matching, names and
// places, the screen image and the meter's painting.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "link/link_state.h"
#include "support/temp_dir.h"
#include "ui/dialog_state.h"
#include "ui/dialog_template.h"
#include "ui/file_browser.h"
#include "ui/input_box.h"
#include "ui/meter_widget.h"
#include "ui/screen_image.h"
#include "ui/user_questions.h"

using namespace quenbix;
using namespace quenbix::ui;

class DialogLogicTest : public QObject {
    Q_OBJECT
  private slots:
    void stateTable();
    void templateAndDialogUnits();
    void wildcards_data();
    void wildcards();
    void resolveName_data();
    void resolveName();
    void placesFromMounts();
    void listPathRefusesWhatItCannotList();
    void screenImage();
    void meterPainting();
    void cutUtf8KeepsWholeCharacters();
    void inputBoxTakesAtMostSizeMinusOne();
    void realQuestionsShowTextPlainAndNameFilesShort();
};

void DialogLogicTest::stateTable() {
    struct Row {
        bool transferring, clickSend;
        const char* button2;
        bool lists, buttons;
        Button2Action action;
    };
    const Row rows[] = {
        {false, false, "Exi&t", true, true, Button2Action::Exit},
        {true, false, "S&top", false, false, Button2Action::Stop},
        {false, true, "Do&ne", true, false, Button2Action::Done},
        {true, true, "S&top", false, false, Button2Action::Stop},
    };
    for (const Row& r : rows) {
        const ControlStates st = StatesFor(r.transferring, r.clickSend);
        QCOMPARE(QString(st.button2Text), QString(r.button2));
        QCOMPARE(st.listsEnabled, r.lists);
        QCOMPARE(st.transferButtonsEnabled, r.buttons);
        LinkState s;
        s.Transferring = r.transferring;
        s.ClickSend = r.clickSend;
        QCOMPARE(Button2ActionOf(s), r.action);
        // Escape does nothing during a transfer; otherwise it is button 2.
        QCOMPARE(EscapeActionOf(s, false) == EscapeAction::Nothing, r.transferring);
        QCOMPARE(EscapeActionOf(s, true), EscapeAction::Nothing);
        // A drop never starts a transfer inside another.
        QCOMPARE(DropActionOf(s, true), DropAction::Ignore);
        const DropAction idleDrop = DropActionOf(s, false);
        QCOMPARE(idleDrop, r.transferring ? DropAction::Ignore
                           : r.clickSend  ? DropAction::SendInClickSendMode
                                          : DropAction::SendBatch);
    }
    QCOMPARE(CloseActionOf(true), CloseAction::StopThenClose);
    QCOMPARE(CloseActionOf(false), CloseAction::Close);
}

void DialogLogicTest::templateAndDialogUnits() {
    QCOMPARE(kSendDlg.size(), std::size_t{24});
    QCOMPARE(QString(FindControl(kIdStatus)->text), QString("Ready. Right-click for menu."));
    QCOMPARE(FindControl(kIdMeter)->w, 146);
    QVERIFY(FindControl(kIdStatic) == nullptr);
    // A font whose 52 letters are 364 pixels wide: 7 pixels average, 4 units of 7 each.
    QCOMPARE(AverageCharWidth(364), 7);
    QCOMPARE(AverageCharWidth(312), 6);
    const DialogBaseUnits base{7, 16};
    const PixelRect r = ToPixels(*FindControl(kIdSend), base); // 170, 4, 63 x 15
    QCOMPARE(r.x, 298);                                        // 170 * 7 / 4 = 297.5, rounded
    QCOMPARE(r.y, 8);
    QCOMPARE(r.w, 110); // 110.25
    QCOMPARE(r.h, 30);
    // The hidden buttons lie outside the window at any size.
    const PixelRect hidden = ToPixels(*FindControl(kIdMenuButton), base);
    QVERIFY(hidden.x + hidden.w <= 0 || hidden.y + hidden.h <= 0);
    QCOMPARE(DialogUnitsToPixelsX(-1, base), -2);
}

void DialogLogicTest::wildcards_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("match");
    QTest::newRow("8x family") << "*.8??"
                               << "game.85p" << true;
    QTest::newRow("case") << "*.8??"
                          << "GAME.85P" << true;
    QTest::newRow("too short") << "*.8??"
                               << "x.8" << false;
    QTest::newRow("other family") << "*.8??"
                                  << "x.89p" << true;
    QTest::newRow("9x") << "*.9??"
                        << "x.89p" << false;
    QTest::newRow("all, no dot") << "*.*"
                                 << "README" << true;
    QTest::newRow("no file part") << ""
                                  << "x.86g" << true;
    QTest::newRow("exact") << "snake.83p"
                           << "snake.83p" << true;
    QTest::newRow("exact differs") << "snake.83p"
                                   << "snake.83g" << false;
    QTest::newRow("star in middle") << "a*z"
                                    << "abcz" << true;
    QTest::newRow("star needs end") << "a*z"
                                    << "abc" << false;
}

void DialogLogicTest::wildcards() {
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, match);
    QCOMPARE(WildcardMatch(pattern.toStdString(), name.toStdString()), match);
}

void DialogLogicTest::resolveName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("resolved"); // CWD and HOME stand for themselves
    QTest::addColumn<bool>("ok");
    QTest::newRow("relative") << "a.85n"
                              << "CWD/a.85n" << true;
    QTest::newRow("parent with slash") << "../"
                                       << "PARENT/" << true;
    QTest::newRow("dots inside") << "x/../y/./z"
                                 << "CWD/y/z" << true;
    QTest::newRow("absolute dir") << "/usr/"
                                  << "/usr/" << true;
    QTest::newRow("home") << "~/calc/*.8??"
                          << "HOME/calc/*.8??" << true;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void DialogLogicTest::resolveName() {
    QFETCH(QString, typed);
    QFETCH(QString, resolved);
    QFETCH(bool, ok);
    test::TempDir dir;
    qputenv("HOME", "/home/tester");
    const QString cwd = QString::fromStdString(CurrentDirectory());
    resolved.replace("PARENT", QString::fromStdString(dir.path().parent_path().string()));
    resolved.replace("CWD", cwd).replace("HOME", "/home/tester");
    std::string out;
    QCOMPARE(ResolveName(typed.toStdString(), out), ok);
    if (ok) QCOMPARE(QString::fromStdString(out), resolved);
}

void DialogLogicTest::placesFromMounts() {
    test::TempDir dir;
    qputenv("HOME", "/home/tester");
    {
        std::ofstream mounts("mounts");
        mounts << "/dev/sda1 / ext4 rw 0 0\n"
                  "proc /proc proc rw 0 0\n"
                  "/dev/sdb1 /media/tester/USB\\040STICK vfat rw 0 0\n"
                  "/dev/sdc1 /run/media/tester/CARD vfat rw 0 0\n"
                  "/dev/sdd1 /mnt/backup ext4 rw 0 0\n"
                  "tmpfs /media tmpfs rw 0 0\n"
                  "garbage\n";
    }
    const std::vector<DirEntry> places = ListPlaces("mounts");
    QStringList texts, fragments;
    for (const DirEntry& p : places) {
        texts << QString::fromStdString(p.text);
        fragments << QString::fromStdString(p.fragment);
    }
    QCOMPARE(texts, QStringList({"[-~-]", "[-/-]", "[-/media/tester/USB STICK-]", "[-/mnt/backup-]",
                                 "[-/run/media/tester/CARD-]"}));
    QCOMPARE(fragments.front(), QString("/home/tester/"));
    QCOMPARE(fragments[2], QString("/media/tester/USB STICK/"));
}

void DialogLogicTest::listPathRefusesWhatItCannotList() {
    test::TempDir dir;
    const std::string here = CurrentDirectory();
    Listing l;
    QVERIFY(!ListPath("nowhere/*.*", l));
    QCOMPARE(CurrentDirectory(), here);
    std::ofstream("plain") << "x";
    QVERIFY(!ListPath("plain/*.*", l)); // a file is not a directory
    QCOMPARE(CurrentDirectory(), here);
    QVERIFY(ListPath("*.*", l));
    QCOMPARE(l.files, std::vector<std::string>({"plain"}));
    QCOMPARE(QString(FileNamePart("/a/b/*.8??")), QString("*.8??"));
    QCOMPARE(QString(FileNamePart("name")), QString("name"));
    QVERIFY(HasWildcards("a?b") && HasWildcards("*") && !HasWildcards("abc"));
}

void DialogLogicTest::screenImage() {
    ScreenBitmap b;
    b.width = 16;
    b.height = 2;
    b.bytesPerRow = 2;
    b.bits = {0x0F, 0xFF, 0xFF, 0x7F}; // a 0 bit is black
    const QImage image = ScreenImage(b);
    QCOMPARE(image.format(), QImage::Format_Mono);
    QCOMPARE(image.size(), QSize(16, 2));
    for (int x = 0; x < 8; ++x)
        QCOMPARE(qGray(image.pixel(x, 0)) == 0, x < 4);
    QCOMPARE(qGray(image.pixel(0, 1)), 255);
    QCOMPARE(qGray(image.pixel(8, 1)), 0);
    b.bits.pop_back(); // bits short of the sizes: no image rather than a read past them
    QVERIFY(ScreenImage(b).isNull());
    b.bits.push_back(0);
    b.bytesPerRow = 1; // rows narrower than the width
    QVERIFY(ScreenImage(b).isNull());
}

void DialogLogicTest::meterPainting() {
    MeterWidget meter;
    meter.resize(200, 6);
    meter.show();
    QCOMPARE(int(meter.meter().Width), 200);
    meter.meter().SetProgress(75, 1000); // 14 pixels: below the 15-pixel step, no repaint
    QCOMPARE(meter.repaintRequests(), 0);
    QCOMPARE(int(meter.meter().Pos), 0);
    meter.meter().SetProgress(76, 1000); // 15
    QCOMPARE(meter.repaintRequests(), 1);
    const QImage bar = meter.grab().toImage();
    const QColor base = meter.palette().color(QPalette::Base);
    for (int y : {0, 5}) {
        QCOMPARE(bar.pixelColor(0, y), QColor(0, 0, 0x80));
        QCOMPARE(bar.pixelColor(13, y), QColor(0, 0, 0x80));
        QCOMPARE(bar.pixelColor(14, y), QColor(Qt::black));
        QCOMPARE(bar.pixelColor(15, y), base);
        QCOMPARE(bar.pixelColor(199, y), base);
    }
    meter.meter().SetProgress(0, 1); // empty, and repainted even so
    QCOMPARE(meter.repaintRequests(), 2);
    const QImage empty = meter.grab().toImage();
    QCOMPARE(empty.pixelColor(0, 0), base);
}

void DialogLogicTest::cutUtf8KeepsWholeCharacters() {
    QCOMPARE(CutUtf8("main", 7), std::string("main"));
    QCOMPARE(CutUtf8("abcdefgh", 7), std::string("abcdefg"));
    QCOMPARE(CutUtf8("abcdef\xc3\xa9", 7), std::string("abcdef")); // é would be split
    QCOMPARE(CutUtf8("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 7),
             std::string("\xe2\x82\xac\xe2\x82\xac"));
}

void DialogLogicTest::inputBoxTakesAtMostSizeMinusOne() {
    InputBox box(nullptr, "Folder Name", "Name of default folder to send variables to:", "main", 8);
    QCOMPARE(box.windowTitle(), QString("Folder Name"));
    QVERIFY(box.findChild<QLabel*>()->text() == "Name of default folder to send variables to:");
    QStringList buttons;
    for (QPushButton* b : box.findChildren<QPushButton*>())
        buttons << b->text();
    buttons.sort();
    QCOMPARE(buttons, QStringList({"&Cancel", "&OK"}));
    QCOMPARE(box.text(), QString("main"));
    box.show();
    box.edit()->clear();
    QTest::keyClicks(box.edit(), "abcdefghij");
    QCOMPARE(box.text(), QString("abcdefg"));
    QTest::keyClick(box.edit(), Qt::Key_Return);
    QCOMPARE(box.result(), int(QDialog::Accepted));

    // Through the real question: the bytes that come back fit the buffer, whole characters.
    WidgetQuestions questions;
    std::string text = "main";
    QTimer::singleShot(0, [] {
        auto* open = qobject_cast<InputBox*>(QApplication::activeModalWidget());
        QVERIFY(open);
        open->edit()->setText(QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
        open->accept();
    });
    QVERIFY(questions.InputBox(nullptr, "Folder Name", "prompt", text, 8));
    QCOMPARE(text, std::string("\xc3\xa9\xc3\xa9\xc3\xa9"));
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    text = "kept";
    QVERIFY(!questions.InputBox(nullptr, "Folder Name", "prompt", text, 8));
    QCOMPARE(text, std::string("kept"));
}

void DialogLogicTest::realQuestionsShowTextPlainAndNameFilesShort() {
    test::TempDir dir;
    WidgetQuestions questions;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(questions.MessageBox(nullptr, "Error", "File '<b>x</b>' exists.\nOverwrite?",
                                  MsgButtons::YesNo, MsgIcon::None),
             MsgAnswer::No);
    QCOMPARE(format, Qt::PlainText);

    // A name chosen below the current directory comes back short: the transfers hold 99
    // characters, and a deep directory's full path may not fit.
    const QString chosen = QString::fromStdString(CurrentDirectory()) + "/backup.85b";
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    std::string name = "start";
    long code = -1;
    const SavePrompt prompt{"Save backup as:", {{"Backups", "*.??B"}}, "*.??B"};
    QCOMPARE(questions.PromptSaveName(nullptr, prompt, name, code), PromptResult::Chosen);
    QCOMPARE(name, std::string("backup.85b"));
    QCOMPARE(code, 0L);
}

QTEST_MAIN(DialogLogicTest)
#include "dialog_logic_test.moc"
