// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iterator>

#include "settings/profile.h"
#include "ui/meter_widget.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {

MsgAnswer ScriptedQuestions::MessageBox(QWidget*, std::string_view title, std::string_view text,
                                        MsgButtons buttons, MsgIcon) {
    messages.push_back({std::string(title), std::string(text)});
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (yesNo.empty()) return MsgAnswer::Yes;
    const MsgAnswer a = yesNo.front();
    yesNo.pop_front();
    return a;
}

PromptResult ScriptedQuestions::PromptSaveName(QWidget*, const SavePrompt& prompt,
                                               std::string& name, long& errorCode) {
    promptTitles.push_back(prompt.title);
    errorCode = 0;
    if (names.empty()) return PromptResult::Cancelled;
    const auto answer = names.front();
    names.pop_front();
    if (!answer || answer->empty()) return PromptResult::Cancelled;
    name = *answer;
    return PromptResult::Chosen;
}

bool ScriptedQuestions::InputBox(QWidget*, const std::string& title, const std::string& prompt,
                                 std::string& text, std::size_t size) {
    asked.push_back({title, prompt, text, size});
    if (inputs.empty() || !inputs.front()) {
        if (!inputs.empty()) inputs.pop_front();
        return false;
    }
    text = ui::CutUtf8(*inputs.front(), size - 1);
    inputs.pop_front();
    return true;
}

DialogFixture::DialogFixture(const std::string& cable) {
    // In a hidden directory, so that the lists do not show it.
    settings_ = (dir_.path() / ".config" / "quenbix.ini").string();
    WriteSetting("speed", "0");
    WriteSetting("cable", cable);
    WriteSetting("start_dir", (dir_.path() / "*.*").string());
}

DialogFixture::~DialogFixture() = default;

ui::MainDialog& DialogFixture::dialog() {
    if (!dialog_) dialog_ = Restart();
    return *dialog_;
}

std::unique_ptr<ui::MainDialog> DialogFixture::Restart() {
    ui::DialogOptions options;
    options.settingsPath = settings_;
    options.questions = &questions;
    auto d = std::make_unique<ui::MainDialog>(options);
    d->show();
    return d;
}

void DialogFixture::WriteSetting(const std::string& key, const std::string& value) {
    std::string error;
    if (!WriteProfileString(settings_, "quenbix", key, value, error)) std::abort();
}

std::string DialogFixture::ReadSetting(const std::string& key) const {
    char buf[512] = {};
    ReadProfileString(settings_, "quenbix", key, "<missing>", buf, sizeof buf);
    return buf;
}

vcalc::VirtualCalculator& DialogFixture::calc() {
    vcalc::VirtualCalculator* c = dialog().Cable().Calculator();
    if (!c) std::abort();
    return *c;
}

std::string DialogFixture::Status() {
    return Text(ui::kIdStatus);
}

std::string DialogFixture::Text(int id) {
    QWidget* w = dialog().Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    return {};
}

std::vector<unsigned char> Ti85File(const std::string& name, std::size_t dataLength,
                                    unsigned char type) {
    std::vector<unsigned char> section = {static_cast<unsigned char>(4 + name.size()),
                                          0,
                                          static_cast<unsigned char>(dataLength & 0xFF),
                                          static_cast<unsigned char>(dataLength >> 8),
                                          type,
                                          static_cast<unsigned char>(name.size())};
    section.insert(section.end(), name.begin(), name.end());
    section.push_back(static_cast<unsigned char>(dataLength & 0xFF));
    section.push_back(static_cast<unsigned char>(dataLength >> 8));
    for (std::size_t i = 0; i < dataLength; ++i)
        section.push_back(static_cast<unsigned char>(i * 7 + 1));
    std::vector<unsigned char> file = {'*', '*', 'T', 'I', '8', '5', '*', '*', 0x1A, 0x0C, 0x00};
    std::string comment = "made by the dialog tests";
    comment.resize(42, ' ');
    file.insert(file.end(), comment.begin(), comment.end());
    file.push_back(static_cast<unsigned char>(section.size() & 0xFF));
    file.push_back(static_cast<unsigned char>(section.size() >> 8));
    unsigned sum = 0;
    for (unsigned char b : section)
        sum += b;
    file.insert(file.end(), section.begin(), section.end());
    file.push_back(static_cast<unsigned char>(sum & 0xFF));
    file.push_back(static_cast<unsigned char>((sum >> 8) & 0xFF));
    return file;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    WriteFileBytes(path, bytes);
}

std::vector<unsigned char> FixtureBytes(const std::string& name) {
    return ReadFileBytes(std::string(QUENBIX_FIXTURES) + "/files/" + name);
}

QListWidget* List(ui::MainDialog& d, int id) {
    return qobject_cast<QListWidget*>(d.Control(id));
}
QPushButton* Button(ui::MainDialog& d, int id) {
    return qobject_cast<QPushButton*>(d.Control(id));
}
QComboBox* Combo(ui::MainDialog& d) {
    return qobject_cast<QComboBox*>(d.Control(ui::kIdNameCombo));
}

QStringList Items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QListWidgetItem* Item(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}

bool DoubleClick(QListWidget* list, const QString& text) {
    QListWidgetItem* item = Item(list, text);
    if (!item) return false;
    list->setCurrentItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

void DuringTransfer(ui::MainDialog& d, int count, std::function<void()> action) {
    auto* once = new QObject;
    QObject::connect(d.MeterControl(), &ui::MeterWidget::moved, once, [&d, once, count, action] {
        if (d.State().MeterCtl->LastCount <= count) return;
        delete once;
        action();
    });
}

void DropOn(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint inside(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
}

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x6e, 0xb4));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return p;
}

} // namespace quenbix::test
