// SPDX-License-Identifier: GPL-3.0-or-later
// Files named on the desktop program's command line (a file manager's "Open With"): the window
// starts in the first one's directory with them selected, and sends nothing by itself.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

#include "ui/command_line.h"
#include "ui/dialog_template.h"
#include "ui/status_label.h"
#include "ui/ui_fixture.h"
#include "vcalc/virtual_calculator.h"

using namespace quenbix;
using namespace quenbix::ui;
using namespace quenbix::test;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<MainDialog> Open(DialogFixture& f, std::vector<std::string> files) {
    DialogOptions options;
    options.settingsPath = f.Settings();
    options.questions = &f.questions;
    options.openFiles = std::move(files);
    auto d = std::make_unique<MainDialog>(options);
    d->show();
    return d;
}

QString DirLabel(MainDialog& d) {
    return qobject_cast<QLabel*>(d.Control(kIdDirLabel))->text();
}

std::vector<std::string> SelectedNames(MainDialog& d) {
    std::vector<std::string> out;
    QListWidget* list = List(d, kIdFileList);
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected()) out.push_back(NameBytes(list->item(i)));
    }
    return out;
}

std::string Status(MainDialog& d) {
    return d.StatusLine()->text().toStdString();
}

} // namespace

class OpenFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void fileArgumentsAfterQtTookItsOwn();
    void startsInTheFilesDirectoryWithTheGivenFilesSelected();
    void missingOrNotAFileIsNamedAndTheStartDirectoryShown_data();
    void missingOrNotAFileIsNamedAndTheStartDirectoryShown();
};

void OpenFilesTest::fileArgumentsAfterQtTookItsOwn() {
    const char* argv[] = {"quenbix", "a.8xp", "-unknown", "", "\xff.89p", "--", "-b.86p", "--"};
    QCOMPARE(FileArguments(8, argv),
             (std::vector<std::string>{"a.8xp", "\xff.89p", "-b.86p", "--"}));
}

void OpenFilesTest::startsInTheFilesDirectoryWithTheGivenFilesSelected() {
    DialogFixture f;
    const fs::path sub = fs::path(f.Dir()) / "sub";
    const fs::path other = fs::path(f.Dir()) / "other";
    fs::create_directories(sub);
    fs::create_directories(other);
    // A name that is no valid UTF-8 is found by its bytes.
    const std::string odd = "\xe9t\xe9.85n";
    for (const std::string name : {"a.85n", "b.85n", "c.85n", odd.c_str()})
        WriteFile((sub / name).string(), Ti85File("X"));
    WriteFile((other / "x.85n").string(), Ti85File("X"));

    {
        // One file: it is the current entry, its name in the box for Send.
        auto d = Open(f, {(sub / odd).string()});
        QCOMPARE(DirLabel(*d), QString::fromLocal8Bit(sub.string().c_str()));
        QCOMPARE(SelectedNames(*d), std::vector<std::string>{odd});
        QCOMPARE(d->FileNameText(), odd);
        QCOMPARE(Button(*d, kIdSend)->text(), QString("S&end..."));
        QVERIFY(d->Cable().Calculator()->Memory().empty());
    }
    {
        // Several: those of the first one's directory are selected, a path through ".." too;
        // one elsewhere is named on the status line.
        auto d = Open(f, {(sub / "c.85n").string(), (other / "x.85n").string(),
                          (other / ".." / "sub" / odd).string()});
        QCOMPARE(DirLabel(*d), QString::fromLocal8Bit(sub.string().c_str()));
        QCOMPARE(SelectedNames(*d), (std::vector<std::string>{"c.85n", odd}));
        QCOMPARE(Button(*d, kIdSend)->text(), QString("S&end Selected"));
        QVERIFY2(Status(*d).find((other / "x.85n").string()) != std::string::npos,
                 Status(*d).c_str());
        QVERIFY(d->Cable().Calculator()->Memory().empty());
        QVERIFY(d->Cable().Calculator()->Log().empty());
    }
}

void OpenFilesTest::missingOrNotAFileIsNamedAndTheStartDirectoryShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << "gone.85n"
                             << "no such file";
    QTest::newRow("directory") << "inner"
                               << "not a file";
}

void OpenFilesTest::missingOrNotAFileIsNamedAndTheStartDirectoryShown() {
    QFETCH(QString, name);
    QFETCH(QString, why);
    DialogFixture f;
    fs::create_directories(fs::path(f.Dir()) / "sub" / "inner");
    WriteFile((fs::path(f.Dir()) / "sub" / "a.85n").string(), Ti85File("A"));
    const std::string path = (fs::path(f.Dir()) / "sub" / name.toStdString()).string();
    auto d = Open(f, {path});
    QCOMPARE(DirLabel(*d), QString::fromLocal8Bit(f.Dir().c_str()));
    QVERIFY(SelectedNames(*d).empty());
    QVERIFY2(Status(*d).find(path + ": " + why.toStdString()) != std::string::npos,
             Status(*d).c_str());
}

QTEST_MAIN(OpenFilesTest)
#include "open_files_test.moc"
