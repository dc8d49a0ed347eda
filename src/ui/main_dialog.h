// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog: the one window of the program. It owns the link state and the cable,
// lays out its controls from the template, runs every command through the same core calls
// as the command-line tool, and is the transfers' LinkHost.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/host.h"
#include "link/link_state.h"
#include "ui/cable_connection.h"
#include "ui/command_progress.h"
#include "ui/dialog_template.h"
#include "ui/event_pump.h"
#include "ui/file_browser.h"
#include "ui/help_window.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

namespace quenbix::ui {

class CalculatorWindow;
class HelpWindow;
class MeterWidget;
class StatusLabel;
class UserQuestions;

struct DialogOptions {
    std::string settingsPath;           // empty: the settings file of the user
    UserQuestions* questions = nullptr; // null: real windows
    std::string helpPath;               // empty: the installed help file
    // Files named on the command line: the browser starts in the first one's directory with
    // them selected. Relative names are taken against the current directory at the start.
    std::vector<std::string> openFiles;
};

// The bytes of a list entry's file name, as the file system gave them.
constexpr int kNameBytesRole = 0x0100 + 2; // Qt::UserRole + 2
std::string NameBytes(const QListWidgetItem* item);

// The About box's text: version, licence, the cables and the models the core knows.
std::string AboutText();

// The settings keys of our own, beside the design's twelve.
constexpr const char* kCableKey = "cable";

class MainDialog : public QDialog, public LinkHost {
    Q_OBJECT
  public:
    explicit MainDialog(DialogOptions options = {}, QWidget* parent = nullptr);
    ~MainDialog() override;

    // LinkHost
    void SetStatus(std::string_view text) override;
    void SetModelLabel(std::string_view text) override;
    MsgAnswer MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                         MsgIcon icon) override;
    PromptResult PromptSaveName(const SavePrompt& prompt, std::string& name,
                                long& errorCode) override;
    void PumpEvents() override;
    std::chrono::milliseconds PumpInterval() const override;
    ScreenDelivery DeliverScreen(const ScreenBitmap& bitmap) override;
    void FileSaved(const std::string& path) override;
    void RepaintMeter(const Meter& meter) override;
    void VariableRefused(std::string_view name, int code) override;

    // The two states and the model label.
    void SetBusy();
    void SetIdle();
    void ShowCalcType();

    // The file browser.
    bool RefreshLists();
    bool AcceptFileName();
    void ShowFileName();
    void SelectFileName();

    // The commands of the message map.
    void OnSend();
    void OnEnter();
    void OnReceive();
    void OnReceiveGroup();
    void OnScreenShot();
    void OnButton2();
    void OnHelp();
    void OnMenuButton();
    void OnCommand(int id);
    void OnFileListDoubleClick();
    void SendDroppedFiles(const std::vector<std::string>& paths);
    // Files dragged from the calculator window: copied into the current directory (a file of
    // the same name is replaced only after a Yes).
    void CopyIntoDirectory(const std::vector<std::string>& paths);
    // A cable choice of the menu ("virtual:ti89", "device:/dev/ttyUSB0", "port").
    void ChooseCable(const std::string& choice);
    // Adds the files selected in the file list to the virtual calculator's memory.
    void LoadSelectedIntoVirtualCalculator();
    void ShowAbout();

    // The calculator window (the popup menu's "Calculator...", Ctrl+L).
    void OpenCalculatorWindow();
    CalculatorWindow* CalcWindow() const { return calcWindow_; }
    QAction* CalculatorAction() const { return calculatorAction_; }
    // Runs one operation of the calculator window as a command of this dialog (busy state,
    // Stop, the meter, the whole command's progress of `files` items and `bytes` bytes). False
    // when no command can start now (another runs, no cable: a message says why).
    bool RunCalculatorCommand(int files, std::int64_t bytes, const std::function<void()>& op);
    CommandProgress& Progress() { return progress_; }
    // Stop: what button 2 does during a transfer; Stopped tells whether the command that runs
    // (or ran last) was stopped.
    void Stop();
    bool Stopped() const { return stopped_; }
    // Around each file of a command: the refusals the calculator gave for it, and its outcome.
    void BeginItem();
    void EndItem(const std::string& path, bool sent);
    // From CollectMessages on, message boxes with only OK are kept; ShowCollectedMessages
    // shows them in one box (a batch of many files says its errors once).
    void CollectMessages();
    void ShowCollectedMessages(const std::string& title);
    // Ends the collecting and forgets what was kept (what a stopped command left unsaid).
    void DiscardCollectedMessages();
    // The variables refused in the command, named with the reason in one box; false when none.
    bool ReportRefusals();
    QAction* LoadIntoVirtualAction() const { return loadIntoVirtual_; }

    // For tests and the accessibility tree.
    LinkState& State() { return s_; }
    QWidget* Control(int id) const;
    QAction* MenuAction(int id) const;
    QAction* CableAction(const std::string& choice) const;
    QMenu* Popup() const { return popup_; }
    const std::vector<QFrame*>& Frames() const { return frames_; }
    MeterWidget* MeterControl() const { return meter_; }
    StatusLabel* StatusLine() const { return status_; }
    HelpWindow* Help() const { return help_; }
    CableConnection& Cable() { return cable_; }
    EventPump& Pump() { return pump_; }
    const std::string& FileSpec() const { return fileSpec_; }
    std::string FileNameText() const;
    // The file-name box's text as bytes of a file name.
    std::string BoxText() const;
    bool CommandRunning() const { return running_ > 0; }
    const std::string& SettingsPath() const { return settingsPath_; }

  signals:
    void closed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override; // Escape
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class CommandScope;
    void BuildControls();
    void BuildMenu();
    void SetUp();
    void SetButton2Text(const char* text);
    void ApplyStates();
    void SetMenuCheck(int id, bool checked);
    void UpdateCableChecks();
    void OpenPopup(const QPoint& globalPos);

    // Browser helpers.
    void SetFileName(const std::string& name); // cut to 79 bytes
    bool ListsFileName(const std::string& name);
    // RefreshLists of a path of any length (the start directory of the settings file).
    bool ListPathWhole(const std::string& path);
    // Lists the first file's directory and selects the files given there; sends nothing. The
    // status text for what could not be shown, or empty.
    std::string ShowOpenFiles(const std::vector<std::string>& paths);
    void OnNameComboChosen(int index);
    void OnDirListSelection();
    void OnDirListDoubleClick();
    void OnFileListSelection();
    int SelectedFileCount() const;

    // Send helpers.
    bool CanStartTransfer();
    bool SetFileNameForSend(const std::string& name);
    void SendSelection();
    void SendSingleFile();
    void SendOneInClickSend();
    void Done();

    // Menu helpers.
    void Toggle(int id);
    void SelectPortCommand(int id);
    void AskLinkingDelay();
    void AskFolder();
    void SaveOptions();
    void AskCablePath(const std::string& prefix, const std::string& title,
                      const std::string& prompt);
    void CommandEnded();
    // The whole command's progress, beside the meter: begun after SetBusy, ended with the
    // command's status line (the summary when something was refused or failed, else "Ready.").
    void BeginProgress(int files, std::int64_t bytes);
    void EndProgress(const char* doneWord);
    void SendFileCounted();
    void SayIfNothingCame();
    void ShowWholeProgress(const Meter& meter);
    void ColourFrames();
    std::string PositionPath() const;
    void RestorePosition();
    void SavePosition();

    DialogOptions options_;
    std::string settingsPath_;
    std::unique_ptr<UserQuestions> ownQuestions_;
    UserQuestions* questions_;

    LinkState s_;
    EventPump pump_;
    CableConnection cable_;
    std::string cableError_;
    std::string fileSpec_ = "*.*";
    std::string listedDirectory_;               // the bytes of the directory listed last
    std::pair<QString, std::string> shownName_; // what ShowFileName put into the box

    std::map<int, QWidget*> controls_;
    MeterWidget* meter_ = nullptr;
    std::vector<QFrame*> frames_; // the template's black and gray frames
    QListWidget* dirList_ = nullptr;
    QListWidget* fileList_ = nullptr;
    QComboBox* nameCombo_ = nullptr;
    QLabel* dirLabel_ = nullptr;
    QLabel* fileNameLabel_ = nullptr;
    StatusLabel* status_ = nullptr;
    QLabel* model_ = nullptr;
    QPushButton* button2_ = nullptr;
    QPushButton* sendButton_ = nullptr;

    QMenu* popup_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<std::string, QAction*> cableActions_;
    QPointer<HelpWindow> help_;
    QAction* loadIntoVirtual_ = nullptr;
    CalculatorWindow* calcWindow_ = nullptr;
    QAction* calculatorAction_ = nullptr;
    CommandProgress progress_;
    bool stopped_ = false;
    bool collecting_ = false;
    std::vector<std::string> collected_;
    int savedInCommand_ = 0;
    int promptsDeclined_ = 0;
    std::vector<std::pair<std::string, int>> refusedInItem_; // name, rejection code
    std::vector<std::pair<std::string, int>> refusedInCommand_;

    QElapsedTimer stopBecameExit_; // when button 2 last changed from Stop to Exit
    int running_ = 0;              // commands whose transfer is under way (nested in the pump)
    bool closePending_ = false;
};

// Marks a command's transfer as under way for as long as it lives.
class CommandScope {
  public:
    explicit CommandScope(MainDialog& d) : d_(d) { ++d_.running_; }
    ~CommandScope() {
        if (--d_.running_ == 0) d_.CommandEnded();
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    MainDialog& d_;
};

} // namespace quenbix::ui
