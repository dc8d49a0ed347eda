// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/user_questions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/input_box.h"

namespace quenbix::ui {
namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

MsgAnswer WidgetQuestions::MessageBox(QWidget* owner, std::string_view title, std::string_view text,
                                      MsgButtons buttons, MsgIcon icon) {
    QMessageBox box(owner);
    box.setWindowTitle(Text(title));
    // Names from files and calculators are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(Text(text));
    box.setIcon(icon == MsgIcon::Information ? QMessageBox::Information
                : icon == MsgIcon::Error     ? QMessageBox::Critical
                                             : QMessageBox::NoIcon);
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgAnswer::Ok;
}

PromptResult WidgetQuestions::PromptSaveName(QWidget* owner, const SavePrompt& prompt,
                                             std::string& name, long& errorCode) {
    QStringList filters;
    for (const FileFilter& f : prompt.filters) {
        const QString pattern = QString::fromStdString(f.pattern);
        filters << (f.description.empty()
                        ? pattern
                        : QString::fromStdString(f.description) + " (" + pattern + ")");
    }
    QFileDialog dialog(owner, QString::fromStdString(prompt.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectFile(QString::fromStdString(name));
    errorCode = 0;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return PromptResult::Cancelled;
    name = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    // The transfers keep the name in a buffer of 100: below the current directory, the short
    // form reaches the same file.
    const std::string cwd = QFile::encodeName(QDir::currentPath()).toStdString() + "/";
    if (name.size() > cwd.size() && name.compare(0, cwd.size(), cwd) == 0)
        name = name.substr(cwd.size());
    return PromptResult::Chosen;
}

bool WidgetQuestions::InputBox(QWidget* owner, const std::string& title, const std::string& prompt,
                               std::string& text, std::size_t size) {
    ui::InputBox box(owner, QString::fromStdString(title), QString::fromStdString(prompt),
                     QString::fromStdString(text), static_cast<int>(size));
    if (box.exec() != QDialog::Accepted) return false;
    text = CutUtf8(box.text().toStdString(), size > 0 ? size - 1 : 0);
    return true;
}

void WidgetQuestions::Beep() {
    QApplication::beep();
}

} // namespace quenbix::ui
