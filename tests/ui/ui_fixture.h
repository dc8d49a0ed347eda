// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialog tests share: questions answered from a script, a dialog on the virtual
// calculator with a settings file of its own in a fresh directory, and small calculator files.
#pragma once

#include <QList>
#include <QPalette>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/main_dialog.h"
#include "ui/user_questions.h"

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quenbix::test {

struct AskedMessage {
    std::string title;
    std::string text;
};

struct AskedInput {
    std::string title;
    std::string prompt;
    std::string shown; // the text the box opened with
    std::size_t size;
};

class ScriptedQuestions : public ui::UserQuestions {
  public:
    MsgAnswer MessageBox(QWidget* owner, std::string_view title, std::string_view text,
                         MsgButtons buttons, MsgIcon icon) override;
    PromptResult PromptSaveName(QWidget* owner, const SavePrompt& prompt, std::string& name,
                                long& errorCode) override;
    bool InputBox(QWidget* owner, const std::string& title, const std::string& prompt,
                  std::string& text, std::size_t size) override;
    void Beep() override { ++beeps; }

    std::deque<MsgAnswer> yesNo;                   // Yes when empty
    std::deque<std::optional<std::string>> names;  // save prompts; nullopt or empty: Cancel
    std::deque<std::optional<std::string>> inputs; // input boxes; nullopt or empty: Cancel

    std::vector<AskedMessage> messages;
    std::vector<std::string> promptTitles;
    std::vector<AskedInput> asked;
    int beeps = 0;
};

// A fresh current directory holding quenbix.ini; the dialog is made on demand, so that a test
// can add to the settings file first.
class DialogFixture {
  public:
    explicit DialogFixture(const std::string& cable = "virtual:ti85");
    ~DialogFixture();

    ui::MainDialog& dialog();
    // A second dialog reading the same settings file (the next start).
    std::unique_ptr<ui::MainDialog> Restart();
    void WriteSetting(const std::string& key, const std::string& value);
    std::string ReadSetting(const std::string& key) const;
    std::string Dir() const { return dir_.path().string(); }
    std::string Settings() const { return settings_; }
    vcalc::VirtualCalculator& calc();
    std::vector<std::string> Entries() const { return dir_.Entries(); }
    // Status line and the texts of the controls.
    std::string Status();
    std::string Text(int id);

    ScriptedQuestions questions;

  private:
    TempDir dir_;
    std::string settings_;
    std::unique_ptr<ui::MainDialog> dialog_;
};

// A TI-85 file of one variable: a real number (type 0) of 10 bytes, or any type and size.
std::vector<unsigned char> Ti85File(const std::string& name, std::size_t dataLength = 10,
                                    unsigned char type = 0x00);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> FixtureBytes(const std::string& name);

// The dialog's controls, and what a user does with them.
QListWidget* List(ui::MainDialog& d, int id);
QPushButton* Button(ui::MainDialog& d, int id);
QComboBox* Combo(ui::MainDialog& d);
QStringList Items(QListWidget* list);
QListWidgetItem* Item(QListWidget* list, const QString& text);
// A click and a double-click on the entry; false when the list has no such entry.
bool DoubleClick(QListWidget* list, const QString& text);
// Runs `action` once, as the meter moves past `count` bytes of a block: in the middle of a
// command's transfer, as a user's click would.
void DuringTransfer(ui::MainDialog& d, int count, std::function<void()> action);
// Files dropped from a file manager on the widget: the enter event, then the drop.
void DropOn(QWidget* target, const QList<QUrl>& urls);
// A dark palette, as a dark desktop theme gives one.
QPalette DarkPalette();

} // namespace quenbix::test
