// SPDX-License-Identifier: GPL-3.0-or-later
// The settings popup menu, its commands, the two input boxes, "Save Options" and Help; and,
// beside the port items, the cable choices of the core's list of cable kinds.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include <cstring>

#include "cables/cable_kinds.h"
#include "dusb/usb_models.h"
#include "link/link_state.h"
#include "link/models.h"
#include "settings/profile.h"
#include "settings/settings_file.h"
#include "transfer/requests.h"
#include "ui/calculator_window.h"
#include "ui/command_line.h"
#include "ui/dialog_state.h"
#include "ui/help_window.h"
#include "ui/main_dialog.h"
#include "ui/user_questions.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::ui {
namespace {

const char* const kPortItems[8] = {"0x378 - LPT", "0x278 - LPT", "0x3BC - LPT", "0x2BC - LPT",
                                   "0x3F8 - COM", "0x2F8 - COM", "0x3E8 - COM", "0x2E8 - COM"};

} // namespace

void MainDialog::BuildMenu() {
    popup_ = new QMenu("Quenbix", this);
    popup_->setAccessibleName("Quenbix settings menu");
    const auto add = [this](QMenu* menu, int id, const char* text, bool checkable) {
        QAction* a = menu->addAction(text);
        a->setCheckable(checkable);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        actions_[id] = a;
    };
    QMenu* settings = popup_->addMenu("Settings");
    QMenu* port = settings->addMenu("Port");
    for (int k = 0; k < 8; ++k)
        add(port, kCmdPortFirst + k, kPortItems[k], true);

    // Beside the ports: every other kind of cable the core knows.
    QMenu* cable = settings->addMenu("Cable");
    for (const CableKind& kind : CableKinds()) {
        const std::string prefix(kind.prefix);
        const std::string label(kind.label);
        if (prefix == "port") {
            QAction* a = cable->addAction(QString::fromStdString(label + " (the Port menu)"));
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this] { ChooseCable("port"); });
            cableActions_["port"] = a;
        } else if (prefix == "virtual") {
            QMenu* models = cable->addMenu(QString::fromStdString(label));
            for (const ModelSpec& m : AllModels()) {
                if (!vcalc::Plays(m.model)) continue;
                QAction* a = models->addAction(m.title);
                a->setCheckable(true);
                const std::string choice = "virtual:" + std::string(m.name);
                connect(a, &QAction::triggered, this, [this, choice] { ChooseCable(choice); });
                cableActions_[choice] = a;
            }
            // The counterpart of the command-line tool's --vcalc-load.
            models->addSeparator();
            loadIntoVirtual_ = models->addAction("Load Selected Files into It");
            connect(loadIntoVirtual_, &QAction::triggered, this,
                    [this] { LoadSelectedIntoVirtualCalculator(); });
        } else if (prefix == "virtual-usb") {
            QMenu* models = cable->addMenu(QString::fromStdString(label));
            for (const dusb::UsbModelSpec& m : dusb::UsbModels()) {
                QAction* a = models->addAction(m.title);
                a->setCheckable(true);
                const std::string choice = "virtual-usb:" + std::string(m.name);
                connect(a, &QAction::triggered, this, [this, choice] { ChooseCable(choice); });
                cableActions_[choice] = a;
            }
        } else if (!kind.argument.empty()) {
            QAction* a = cable->addAction(QString::fromStdString(label + "..."));
            a->setCheckable(true);
            std::string prompt(kind.description);
            prompt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[0])));
            prompt += ":";
            connect(a, &QAction::triggered, this,
                    [this, prefix, label, prompt] { AskCablePath(prefix, label, prompt); });
            cableActions_[prefix] = a;
        } else {
            QAction* a = cable->addAction(QString::fromStdString(label));
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, prefix] { ChooseCable(prefix); });
            cableActions_[prefix] = a;
        }
    }
    add(settings, kCmdInvertLines, "Invert Lines", true);
    add(settings, kCmdLinkingDelay, "Linking delay...", false);

    QMenu* specific = popup_->addMenu("Calculator specific");
    QMenu* ti89 = specific->addMenu("TI89");
    add(ti89, kCmdClipScreenShots, "Clip Screen-Shots", true);
    add(ti89, kCmdMenuOnly, "Under Var-Link menu only", true);
    add(ti89, kCmdSaveAs92Plus, "Save as TI92+ files", true);
    add(ti89, kCmdNoFolderName, "Do not send folder name", true);
    add(ti89, kCmdSendToFolder, "Send all variables to folder...", true);
    QMenu* ti86 = specific->addMenu("TI86");
    add(ti86, kCmdBackupIn4Parts, "Backup in 4 parts", true);
    QMenu* ti83p = specific->addMenu("TI83+/TI84+");
    add(ti83p, kCmdSendToArchive, "Send to archive", true);
    popup_->addSeparator();
    add(popup_, kCmdSaveOptions, "Save Options", false);
    popup_->addSeparator();
    QAction* calculator = popup_->addAction("&Calculator...");
    calculator->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    calculator->setShortcutContext(Qt::WindowShortcut);
    calculator->setToolTip("What the calculator holds, and the PC's requests on it");
    addAction(calculator); // the shortcut works with the menu closed
    connect(calculator, &QAction::triggered, this, &MainDialog::OpenCalculatorWindow);
    calculatorAction_ = calculator;
    QAction* about = popup_->addAction("&About Quenbix...");
    connect(about, &QAction::triggered, this, &MainDialog::ShowAbout);
}

std::string AboutText() {
    std::string cables;
    for (const CableKind& kind : CableKinds())
        cables += (cables.empty() ? "" : ", ") + std::string(kind.label);
    std::string models;
    for (const ModelSpec& m : AllModels())
        models +=
            (models.empty() ? "" : ", ") + std::string(m.title) + (m.linkPort ? "" : " (USB)");
    return std::string("Quenbix ") + Version() +
           "\n\nLinks this computer with a graphing calculator over its cable.\n\n"
           "Licence: " +
           kLicence +
           " (the GNU General Public License, version 3 or any later version). It comes "
           "with no warranty; see the file COPYING.\n\nCables: " +
           cables + ".\n\nCalculators: " + models + ".";
}

void MainDialog::OpenCalculatorWindow() {
    if (!calcWindow_) calcWindow_ = new CalculatorWindow(*this);
    calcWindow_->show();
    calcWindow_->raise();
    calcWindow_->activateWindow();
}

void MainDialog::ShowAbout() {
    MessageBox("About Quenbix", AboutText(), MsgButtons::Ok, MsgIcon::Information);
}

void MainDialog::SetMenuCheck(int id, bool checked) {
    if (QAction* a = MenuAction(id)) a->setChecked(checked);
}

void MainDialog::UpdateCableChecks() {
    std::string current = cable_.Choice();
    if (CableConnection::IsPortChoice(current)) current = "port";
    const CableKind* kind = FindCableKind(current);
    for (auto& [choice, action] : cableActions_) {
        const bool isCurrent = choice == current || (kind && kind->prefix != "virtual" &&
                                                     choice == std::string(kind->prefix));
        action->setChecked(isCurrent);
    }
}

void MainDialog::OnCommand(int id) {
    // The port handler sees every command first.
    if (id >= kCmdPortFirst && id <= kCmdPortLast) SelectPortCommand(id);
    switch (id) {
    case kCmdSaveOptions:
        SaveOptions();
        break;
    case kCmdInvertLines:
    case kCmdClipScreenShots:
    case kCmdBackupIn4Parts:
    case kCmdNoFolderName:
    case kCmdSaveAs92Plus:
    case kCmdMenuOnly:
    case kCmdSendToArchive:
        Toggle(id);
        break;
    case kCmdLinkingDelay:
        AskLinkingDelay();
        break;
    case kCmdHelp:
        OnHelp();
        break;
    case kCmdSendToFolder:
        AskFolder();
        break;
    default:
        break;
    }
}

void MainDialog::Toggle(int id) {
    std::int16_t* flag = FlagOfCommand(s_, id);
    *flag = *flag == 0 ? 1 : 0;
    SetMenuCheck(id, *flag == 1);
}

void MainDialog::SelectPortCommand(int id) {
    SetMenuCheck(kCmdPortFirst + s_.PortNum, false);
    s_.PortNum = static_cast<std::int16_t>(id - kCmdPortFirst);
    SetMenuCheck(kCmdPortFirst + s_.PortNum, true);
    // The port item chooses the port cable too; opening it selects the port and releases
    // both lines.
    ChooseCable("port");
}

void MainDialog::ChooseCable(const std::string& choice) {
    if (cable_.Open(choice, s_, cableError_)) {
        cableError_.clear();
        SetStatus("Cable: " + cable_.Name() + ". Ready.");
    } else {
        SetStatus(cableError_);
    }
    ShowCalcType();
    UpdateCableChecks();
    if (calcWindow_) calcWindow_->ModelChanged();
}

void MainDialog::LoadSelectedIntoVirtualCalculator() {
    vcalc::VirtualCalculator* calc = cable_.Calculator();
    if (!calc) {
        MessageBox("Quenbix",
                   "Choose a virtual calculator first (Settings, Cable, Virtual calculator).",
                   MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    std::vector<std::string> names;
    for (QListWidgetItem* item : fileList_->selectedItems())
        names.push_back(NameBytes(item));
    if (names.empty()) {
        MessageBox("Quenbix", "Select the calculator files to load in the file list first.",
                   MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    std::string errors;
    int loaded = 0;
    for (const std::string& name : names) {
        std::string error;
        if (calc->LoadFile(name, error))
            ++loaded;
        else
            errors += error + "\n";
    }
    const std::string model = SpecOf(calc->model()).title;
    SetStatus("Loaded " + std::to_string(loaded) + (loaded == 1 ? " file" : " files") +
              " into the virtual " + model + ". Ready.");
    if (!errors.empty()) MessageBox("Error", errors, MsgButtons::Ok, MsgIcon::Error);
}

void MainDialog::AskCablePath(const std::string& prefix, const std::string& title,
                              const std::string& prompt) {
    std::string text;
    const std::string current = cable_.Choice();
    if (current.rfind(prefix + ":", 0) == 0) text = CableArgument(current);
    if (questions_->InputBox(this, title, prompt, text, 4096)) {
        // An empty answer is the kind alone (the first SilverLink found; others say what is
        // missing).
        ChooseCable(text.empty() ? prefix : prefix + ":" + text);
    } else {
        UpdateCableChecks();
    }
}

void MainDialog::AskLinkingDelay() {
    std::string text = FormatLinkingDelay(s_.Speed);
    if (questions_->InputBox(this, "Linking Delay", "Input linking delay (0-32000)", text, 255))
        s_.Speed = ParseLinkingDelay(text);
}

void MainDialog::AskFolder() {
    std::string text(s_.Ti89Folder, strnlen(s_.Ti89Folder, sizeof s_.Ti89Folder));
    if (questions_->InputBox(this, "Folder Name",
                             "Name of default folder to send variables to:", text, 8)) {
        const std::string cut = CutUtf8(text, 7);
        std::memcpy(s_.Ti89Folder, cut.c_str(), cut.size() + 1);
        s_.Ti89ToFold = 1;
    } else {
        s_.Ti89ToFold = 0;
    }
    SetMenuCheck(kCmdSendToFolder, s_.Ti89ToFold == 1);
}

void MainDialog::SaveOptions() {
    std::string dir = listedDirectory_;
    if (dir.empty() || dir.back() != '/') dir += '/';
    SetFileName(BoxText());
    const std::string startDir = dir + FileNameText();
    std::string error;
    if (!SaveSettings(s_, settingsPath_, startDir, error) ||
        !WriteProfileString(settingsPath_, "quenbix", kCableKey, cable_.Choice(), error)) {
        MessageBox("Error", "The options could not be saved: " + error, MsgButtons::Ok,
                   MsgIcon::Error);
        return;
    }
    SetStatus("Options saved. Ready.");
}

void MainDialog::OnHelp() {
    const QString path =
        options_.helpPath.empty() ? FindHelpFile() : QString::fromStdString(options_.helpPath);
    if (!help_) help_ = new HelpWindow(this);
    if (!help_->OpenContents(path)) {
        MessageBox("Quenbix",
                   "The help file quenbix-help.html was not found. Install Quenbix with "
                   "cmake --install, or run it from its build directory.",
                   MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

} // namespace quenbix::ui
