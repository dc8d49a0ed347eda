// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator window's real widgets, offscreen, on each virtual calculator that answers
// the PC's requests: listing, Get, Get as group, backup, silent send by drop, drag out,
// refusals, Stop, the whole command's progress and the summary; and the models that answer
// no requests.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>

#include "link/models.h"
#include "ui/calculator_window.h"
#include "ui/command_progress.h"
#include "ui/dialog_state.h"
#include "ui/ui_fixture.h"
#include "vcalc/virtual_calculator.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;
namespace fs = std::filesystem;

namespace {

// A variable of `size` data bytes as the model's calculator holds it.
vcalc::Variable Var(Model m, const std::string& name, std::size_t size) {
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < size; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 37 + name.size()));
    if (SpecOf(m).family == Family::Ti89) {
        std::vector<std::uint8_t> part = {0,
                                          0,
                                          0,
                                          0,
                                          static_cast<std::uint8_t>(size >> 8),
                                          static_cast<std::uint8_t>(size & 0xFF)};
        part.insert(part.end(), data.begin(), data.end());
        return vcalc::DecodeVariable(
            m,
            vcalc::BuildVarHeader(m, static_cast<std::uint32_t>(size + 2), 0x00, "main\\" + name),
            {part});
    }
    return vcalc::DecodeVariable(
        m, vcalc::BuildVarHeader(m, static_cast<std::uint32_t>(size), 0x00, name), {data});
}

QStringList Names(QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(CalculatorWindow::kName);
    out.sort();
    return out;
}

void Select(QTreeWidget* list, const QString& name) {
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(CalculatorWindow::kName) == name)
            list->topLevelItem(i)->setSelected(true);
}

std::vector<std::string> NewFiles(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after) {
    std::vector<std::string> out;
    for (const std::string& e : after)
        if (std::find(before.begin(), before.end(), e) == before.end()) out.push_back(e);
    return out;
}

CalculatorWindow* Open(MainDialog& d) {
    d.CalculatorAction()->trigger();
    return d.CalcWindow();
}

} // namespace

class CalculatorWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void listGetAndGroup_data();
    void listGetAndGroup();
    void dropSendsSilentlyAndRefusalsAreNamed();
    void dragOutFetchesIntoFilesAndLeavesTheDirectory();
    void stopAndTheWholeCommandsProgress();
    void backupOfEachFamily();
    void modelsThatAnswerNoRequests_data();
    void modelsThatAnswerNoRequests();
    void mainDialogNamesARefusedVariable();
    void calculatorThatLiesLoopsOrVanishes_data();
    void calculatorThatLiesLoopsOrVanishes();
    void progressTextAndSummary();
    void deleteAsksFirstWhereTheModelHasIt();
    void dropHonoursSendToArchive();
};

void CalculatorWindowTest::listGetAndGroup_data() {
    QTest::addColumn<QString>("model");
    for (const ModelSpec& m : AllModels())
        if (m.answersRequests && m.linkPort && vcalc::Plays(m.model))
            QTest::newRow(m.name) << QString(m.name);
}

void CalculatorWindowTest::listGetAndGroup() {
    QFETCH(QString, model);
    DialogFixture f("virtual:" + model.toStdString());
    MainDialog& d = f.dialog();
    const Model m = d.Cable().Calculator()->model();
    // The TI-83 names its real numbers with one letter.
    const bool letters = m == Model::Ti83;
    const QString alpha = letters ? "A" : "ALPHA", beta = letters ? "B" : "BETA";
    f.calc().Memory() = {Var(m, alpha.toStdString(), 10), Var(m, beta.toStdString(), 300)};
    CalculatorWindow* w = Open(d);
    QVERIFY(w && w->isVisible());
    w->Refresh();
    QCOMPARE(Names(w->List()), QStringList({alpha, beta}));
    QVERIFY(w->InfoLine()->text().startsWith(SpecOf(m).title));
    QVERIFY(w->InfoLine()->text().contains("2 variables"));
    if (SpecOf(m).family != Family::Ti89) QVERIFY(w->InfoLine()->text().contains("bytes free"));
    QCOMPARE(w->StatusLine()->text(), QString("2 variables listed. Ready."));

    // Sorted by size, the larger last.
    w->List()->sortByColumn(CalculatorWindow::kSize, Qt::AscendingOrder);
    QCOMPARE(w->List()->topLevelItem(1)->text(CalculatorWindow::kName), beta);

    // Get: into the main dialog's directory, which lists it at once.
    const auto before = f.Entries();
    Select(w->List(), beta);
    w->Button("Get")->click();
    const auto got = NewFiles(before, f.Entries());
    QCOMPARE(got.size(), std::size_t{1});
    // Named as Receive names it (the TI-83 by fixed patterns per type).
    if (!letters) QVERIFY2(QString::fromStdString(got[0]).startsWith(beta + "."), got[0].c_str());
    QVERIFY(Items(List(d, kIdFileList)).contains(QString::fromStdString(got[0])));
    QCOMPARE(w->StatusLine()->text(), QString("1 received. Ready."));
    // Again: the overwrite question of the design comes first, and No keeps the file.
    f.questions.yesNo = {MsgAnswer::No};
    const auto questionsBefore = f.questions.messages.size();
    w->Button("Get")->click();
    QVERIFY(f.questions.messages.size() > questionsBefore);

    // Get as group with nothing selected: everything, in one file named by the user.
    w->List()->clearSelection();
    f.questions.names = {std::string("everything")};
    const auto beforeGroup = f.Entries();
    w->Button("Get as Group...")->click();
    const auto group = NewFiles(beforeGroup, f.Entries());
    QCOMPARE(group.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(group[0]).startsWith("everything."));
    QVERIFY(w->StatusLine()->text().contains("2 of 2 variables"));
    // The group file sends back whole.
    f.calc().Memory().clear();
    w->SendFilesSilently({f.Dir() + "/" + group[0]});
    QCOMPARE(f.calc().Memory().size(), std::size_t{2});
}

void CalculatorWindowTest::dropSendsSilentlyAndRefusalsAreNamed() {
    for (const char* model : {"ti86", "ti89"}) {
        DialogFixture f(std::string("virtual:") + model);
        MainDialog& d = f.dialog();
        const Model m = d.Cable().Calculator()->model();
        f.calc().Memory() = {Var(m, "GAMMA", 40)};
        CalculatorWindow* w = Open(d);
        w->Refresh();
        Select(w->List(), "GAMMA");
        w->GetSelected();
        const std::vector<std::string> files = f.Entries();
        std::string file;
        for (const std::string& e : files)
            if (e.rfind("GAMMA.", 0) == 0) file = f.Dir() + "/" + e;
        QVERIFY2(!file.empty(), model);
        f.calc().Memory().clear();

        // Dropped on the list: sent without the receive screen, and the list shows it.
        DropOn(w->List()->viewport(), {QUrl::fromLocalFile(QString::fromStdString(file))});
        QTRY_COMPARE(f.calc().Memory().size(), std::size_t{1});
        QTRY_COMPARE(Names(w->List()), QStringList({"GAMMA"}));
        QVERIFY(f.questions.messages.empty());

        // Refused for lack of memory: the box names the variable and why, the summary too.
        f.calc().RefuseNext(3);
        w->SendFilesSilently({file});
        QCOMPARE(f.questions.messages.size(), std::size_t{1});
        const QString box = QString::fromStdString(f.questions.messages[0].text);
        QVERIFY2(box.contains("GAMMA") && box.contains("memory"), qPrintable(box));
        QVERIFY2(w->StatusLine()->text().startsWith("0 sent, 1 refused: "),
                 qPrintable(w->StatusLine()->text()));

        // A batch says its refusals in one box, each variable named.
        f.questions.messages.clear();
        const std::string copy = file + "-copy" + file.substr(file.rfind('.'));
        fs::copy_file(file, copy);
        f.calc().RefuseNext(3, 2);
        w->SendFilesSilently({file, copy});
        QCOMPARE(f.questions.messages.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(f.questions.messages[0].text).contains("GAMMA"));
        QVERIFY2(w->StatusLine()->text().startsWith("0 sent, 2 refused: "),
                 qPrintable(w->StatusLine()->text()));
    }
}

void CalculatorWindowTest::dragOutFetchesIntoFilesAndLeavesTheDirectory() {
    DialogFixture f("virtual:ti89");
    MainDialog& d = f.dialog();
    f.calc().Memory() = {Var(Model::Ti89, "DELTA", 20), Var(Model::Ti89, "EPS", 20)};
    CalculatorWindow* w = Open(d);
    w->Refresh();
    w->List()->selectAll();
    const auto before = f.Entries();
    const QStringList paths = w->FetchForDrag();
    QCOMPARE(paths.size(), 2);
    for (const QString& p : paths) {
        QVERIFY(QFileInfo(p).isFile());
        QVERIFY(QFileInfo(p).size() > 20);
        QVERIFY(!p.startsWith(QString::fromStdString(f.Dir())));
    }
    // The main dialog's directory is as it was, and still its current one.
    QCOMPARE(f.Entries(), before);
    QCOMPARE(QString::fromStdString(fs::current_path().string()), QString::fromStdString(f.Dir()));

    // Dropped on the main dialog, they become files of its directory; a second time, the
    // existing file is replaced only after a Yes.
    std::vector<std::string> dragged;
    for (const QString& p : paths)
        dragged.push_back(p.toStdString());
    d.CopyIntoDirectory(dragged);
    QCOMPARE(f.Entries().size(), before.size() + 2);
    QCOMPARE(Items(List(d, kIdFileList)).size(), 2);
    f.questions.yesNo = {MsgAnswer::No, MsgAnswer::Yes};
    d.CopyIntoDirectory(dragged);
    QCOMPARE(f.questions.messages.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(f.Status()), QString("1 file from the calculator. Ready."));
    QCOMPARE(f.Entries().size(), before.size() + 2);
}

void CalculatorWindowTest::stopAndTheWholeCommandsProgress() {
    DialogFixture f("virtual:ti86");
    MainDialog& d = f.dialog();
    f.calc().Memory() = {Var(Model::Ti86, "BIG", 20000), Var(Model::Ti86, "HUGE", 20000)};
    CalculatorWindow* w = Open(d);
    w->Refresh();
    w->List()->selectAll();
    QString progressSeen, titleSeen;
    bool stopEnabled = false, listLive = false;
    DuringTransfer(d, 5000, [&] {
        progressSeen = w->ProgressLine()->text();
        titleSeen = d.windowTitle();
        stopEnabled = w->Button("Stop")->isEnabled();
        listLive = w->List()->isVisible();
        w->Button("Stop")->click();
    });
    const auto before = f.Entries();
    w->GetSelected();
    QVERIFY2(progressSeen.startsWith("File 1 of 2, "), qPrintable(progressSeen));
    QVERIFY2(progressSeen.contains(" of 40.0 KB"), qPrintable(progressSeen));
    QVERIFY2(titleSeen.startsWith("Quenbix v3.4 - File 1 of 2"), qPrintable(titleSeen));
    QVERIFY(stopEnabled && listLive);
    // Stopped: nothing written, the window and the dialog idle again.
    QCOMPARE(f.Entries(), before);
    QVERIFY(d.Stopped());
    QCOMPARE(d.windowTitle(), QString("Quenbix v3.4"));
    QVERIFY(!w->Button("Stop")->isEnabled());
    QVERIFY(w->Button("Get")->isEnabled());
    QVERIFY(w->StatusLine()->text().contains("stopped"));
}

void CalculatorWindowTest::backupOfEachFamily() {
    {
        // The TI-89 family's backup is every variable in one group file.
        DialogFixture f("virtual:ti89");
        MainDialog& d = f.dialog();
        f.calc().Memory() = {Var(Model::Ti89, "ONE", 8), Var(Model::Ti89, "TWO", 8)};
        CalculatorWindow* w = Open(d);
        f.questions.names = {std::string("backup")};
        const auto before = f.Entries();
        w->Button("Back Up...")->click();
        const auto written = NewFiles(before, f.Entries());
        QCOMPARE(written.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(written[0]).startsWith("backup."));
    }
    {
        // The TI-86 sends one only from its own LINK menu: the box says how.
        DialogFixture f("virtual:ti86");
        MainDialog& d = f.dialog();
        Open(d)->Button("Back Up...")->click();
        QCOMPARE(f.questions.messages.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(f.questions.messages[0].text).contains("LINK menu"));
    }
}

void CalculatorWindowTest::modelsThatAnswerNoRequests_data() {
    QTest::addColumn<QString>("model");
    QTest::newRow("TI-82") << "ti82";
    QTest::newRow("TI-85") << "ti85";
}

void CalculatorWindowTest::modelsThatAnswerNoRequests() {
    QFETCH(QString, model);
    DialogFixture f("virtual:" + model.toStdString());
    MainDialog& d = f.dialog();
    CalculatorWindow* w = Open(d);
    const QString info = w->InfoLine()->text();
    QVERIFY2(info.contains("does not answer requests") && info.contains("Receive") &&
                 info.contains("Send"),
             qPrintable(info));
    for (const char* b : {"Refresh", "Get", "Get as Group...", "Back Up..."})
        QVERIFY2(!w->Button(b)->isEnabled(), b);
    // Escape closes the window; the dialog stays.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QVERIFY(d.isVisible());
}

void CalculatorWindowTest::mainDialogNamesARefusedVariable() {
    DialogFixture f;
    WriteFile(f.Dir() + "/a.85n", Ti85File("AY"));
    WriteFile(f.Dir() + "/b.85n", Ti85File("BEE"));
    WriteFile(f.Dir() + "/c.85n", Ti85File("CEE"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    List(d, kIdFileList)->selectAll();
    f.calc().RefuseNext(3); // the first variable
    Button(d, kIdSend)->click();
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    const QString box = QString::fromStdString(f.questions.messages[0].text);
    QVERIFY2(box.contains("AY: out of memory"), qPrintable(box));
    QCOMPARE(QString::fromStdString(f.Status()),
             QString("2 sent, 1 refused: AY (out of memory). Ready."));
}

void CalculatorWindowTest::calculatorThatLiesLoopsOrVanishes_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("action"); // 0 the listing, 1 Get, 2 Delete
    const std::pair<const char*, vcalc::Fault> faults[] = {
        {"never answers", vcalc::Fault::NeverAnswer},
        {"stops in the middle of a byte", vcalc::Fault::StopMidByte},
        {"sends garbage", vcalc::Fault::Garbage},
        {"wrong checksums", vcalc::Fault::WrongChecksum},
        {"oversized length", vcalc::Fault::OversizedLength},
        {"oversized data", vcalc::Fault::OversizedData},
        {"unsafe name", vcalc::Fault::UnsafeName},
    };
    const char* actions[] = {"listing", "get", "delete"};
    for (const char* model : {"ti86", "ti89", "ti83p"})
        for (const auto& [name, fault] : faults)
            for (int action = 0; action < (std::string(model) == "ti83p" ? 3 : 2); ++action)
                QTest::newRow(qPrintable(QString("%1, %2, %3").arg(model, name, actions[action])))
                    << QString(model) << static_cast<int>(fault) << action;
}

// Whatever the calculator does, the command ends within its bounded wait, leaves the window
// and the dialog idle and usable, writes no damaged file and never says it succeeded.
void CalculatorWindowTest::calculatorThatLiesLoopsOrVanishes() {
    QFETCH(QString, model);
    QFETCH(int, fault);
    QFETCH(int, action);
    const bool duringGet = action == 1;
    DialogFixture f("virtual:" + model.toStdString());
    MainDialog& d = f.dialog();
    const Model m = d.Cable().Calculator()->model();
    f.calc().Memory() = {Var(m, "KEEP", 30)};
    f.calc().SetTimeout(std::chrono::milliseconds(100));
    CalculatorWindow* w = Open(d);
    w->SetAnswerWait(std::chrono::milliseconds(150));
    if (action > 0) {
        w->Refresh();
        QCOMPARE(w->List()->topLevelItemCount(), 1);
        w->List()->selectAll();
    }
    const auto before = f.Entries();
    f.calc().InjectFault(static_cast<vcalc::Fault>(fault));
    if (action == 1)
        w->GetSelected();
    else if (action == 2)
        w->DeleteSelected();
    else
        w->Refresh();
    QVERIFY(!d.CommandRunning());
    QVERIFY(w->Button("Refresh")->isEnabled());
    QCOMPARE(Button(d, kIdButton2)->text(), QString("Exi&t"));
    const QString status = w->StatusLine()->text();
    if (duringGet) {
        // Either the calculator's answer came through whole (a fault that only touches what
        // it sends unasked), or nothing of it was kept.
        const auto added = NewFiles(before, f.Entries());
        if (status != "1 received. Ready.") QVERIFY2(added.empty(), qPrintable(status));
        for (const std::string& e : added)
            QVERIFY2(e.find('/') == std::string::npos && e != "." && e != "..", e.c_str());
    } else if (action == 2) {
        // Deleted, or said that it was not.
        if (f.calc().Memory().size() == 1)
            QVERIFY2(!status.startsWith("1 deleted"), qPrintable(status));
    } else if (w->List()->topLevelItemCount() == 0) {
        QVERIFY2(status.startsWith("The calculator did not list") || status.contains("damaged"),
                 qPrintable(status));
    }
    // It answers again once the fault is gone.
    f.calc().InjectFault(vcalc::Fault::None);
    QTest::qWait(120); // the calculator's own time-out drops what it was doing
    w->Refresh();
    QCOMPARE(Names(w->List()), f.calc().Memory().empty() ? QStringList() : QStringList({"KEEP"}));
}

// The arithmetic behind the second line and the summary, on a clock of the test's.
void CalculatorWindowTest::progressTextAndSummary() {
    using namespace std::chrono_literals;
    CommandProgress p;
    const auto t0 = CommandProgress::Clock::time_point{} + 1h;
    p.Start(2, 3000, t0);
    p.ItemStarted(1000);
    p.Moved(0, 1000, -1, 0);
    p.Moved(499, 1000, -1, 0);
    QCOMPARE(QString::fromStdString(p.Text(t0 + 1s)),
             QString("File 1 of 2, 499 B of 3.0 KB, 499 B/s, 5 s left"));
    // The block's end, then the next file: what the block reached counts whole.
    p.Moved(0, 1, 999, 1000);
    p.ItemStarted(2000);
    p.Moved(1000, 2000, 999, 1000);
    QCOMPARE(p.BytesDone(), std::int64_t{2000});
    QCOMPARE(QString::fromStdString(p.Text(t0 + 2s)),
             QString("File 2 of 2, 2.0 KB of 3.0 KB, 1.0 KB/s, 1 s left"));
    // Never past the total, however the blocks count.
    p.Moved(1999, 2000, 999, 1000);
    p.Moved(1999, 2000, 999, 1000);
    QVERIFY(p.BytesDone() <= 3000);

    p.Record(CommandProgress::Outcome::Done, "a.85n");
    QCOMPARE(QString::fromStdString(p.Summary("sent")), QString("1 sent"));
    for (int i = 0; i < 7; ++i)
        p.Record(CommandProgress::Outcome::Refused, "V" + std::to_string(i), "out of memory");
    p.Record(CommandProgress::Outcome::Failed, "b.85n");
    QCOMPARE(QString::fromStdString(p.Summary("sent")),
             QString("1 sent, 7 refused: V0 (out of memory), V1 (out of memory), V2 (out of "
                     "memory), V3 (out of memory), V4 (out of memory) and 2 more, 1 failed: "
                     "b.85n"));
    // A receive: no total known beforehand.
    p.Start(0, 0, t0);
    p.Moved(1499, 2000, -1, 0);
    QCOMPARE(QString::fromStdString(p.Text(t0 + 1s)), QString("1.5 KB, 1.5 KB/s"));
}

void CalculatorWindowTest::deleteAsksFirstWhereTheModelHasIt() {
    DialogFixture f("virtual:ti83p");
    MainDialog& d = f.dialog();
    f.calc().Memory() = {Var(Model::Ti83Plus, "GONE", 10), Var(Model::Ti83Plus, "STAY", 10)};
    CalculatorWindow* w = Open(d);
    w->Refresh();
    QVERIFY(w->Button("Delete...")->isEnabled());
    Select(w->List(), "GONE");
    // No keeps it.
    f.questions.yesNo = {MsgAnswer::No};
    w->Button("Delete...")->click();
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(f.questions.messages[0].text).contains("GONE"));
    QCOMPARE(f.calc().Memory().size(), std::size_t{2});
    QCOMPARE(w->StatusLine()->text(), QString("Nothing deleted. Ready."));
    // Yes deletes it, and the list shows what is left.
    Select(w->List(), "GONE");
    w->Button("Delete...")->click();
    QCOMPARE(f.calc().Memory().size(), std::size_t{1});
    QCOMPARE(Names(w->List()), QStringList({"STAY"}));
    QCOMPARE(w->StatusLine()->text(), QString("1 deleted. Ready."));
    // A variable gone behind the window's back: said, and nothing else touched.
    Select(w->List(), "STAY");
    f.calc().Memory().clear();
    f.calc().Memory().push_back(Var(Model::Ti83Plus, "OTHER", 10));
    f.questions.messages.clear();
    w->Button("Delete...")->click();
    QCOMPARE(f.calc().Memory().size(), std::size_t{1});
    QVERIFY(f.questions.messages.size() >= 2);
    QVERIFY2(QString::fromStdString(f.questions.messages[1].text).contains("no variable STAY"),
             f.questions.messages[1].text.c_str());
    QVERIFY2(w->StatusLine()->text().startsWith("0 deleted, 1 failed: STAY"),
             qPrintable(w->StatusLine()->text()));

    // The models without the request.
    for (const char* model : {"ti86", "ti89"}) {
        DialogFixture g(std::string("virtual:") + model);
        QVERIFY(!Open(g.dialog())->Button("Delete...")->isEnabled());
    }
}

void CalculatorWindowTest::dropHonoursSendToArchive() {
    DialogFixture f("virtual:ti83p");
    MainDialog& d = f.dialog();
    f.calc().Memory() = {Var(Model::Ti83Plus, "ARC", 10)};
    CalculatorWindow* w = Open(d);
    w->Refresh();
    w->List()->selectAll();
    w->GetSelected();
    std::string file;
    for (const std::string& e : f.Entries())
        if (e.rfind("ARC.", 0) == 0) file = f.Dir() + "/" + e;
    QVERIFY(!file.empty());
    f.calc().Memory().clear();
    d.MenuAction(kCmdSendToArchive)->trigger();
    QCOMPARE(d.State().SendToArchive, std::int16_t{1});
    DropOn(w->List()->viewport(), {QUrl::fromLocalFile(QString::fromStdString(file))});
    QTRY_COMPARE(f.calc().Memory().size(), std::size_t{1});
    QCOMPARE(int(f.calc().Memory()[0].attribute), 3);
    QTRY_COMPARE(w->List()->topLevelItemCount(), 1);
    QCOMPARE(w->List()->topLevelItem(0)->text(CalculatorWindow::kArchived), QString("archived"));
}

QTEST_MAIN(CalculatorWindowTest)
#include "calculator_window_test.moc"
