// SPDX-License-Identifier: GPL-3.0-or-later
// The send commands: the Send button and click-send mode, Enter, a double-click in the file
// list, and files dropped on the window, each ending with one of the core's end-of-batch rules.
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "transfer/send.h"
#include "ui/dialog_state.h"
#include "ui/main_dialog.h"
#include "ui/user_questions.h"

namespace quenbix::ui {
namespace {

constexpr const char* kClickSendStatus = "Double-Click on each file to send. Press Done to end.";

} // namespace

bool MainDialog::CanStartTransfer() {
    if (CommandRunning() || s_.Transferring) return false; // never a transfer inside another
    if (s_.TransferBuf.size() < kTransferBufSize) {
        constexpr const char* text =
            "No free memory for the transfer buffer: nothing can be sent or received. Close "
            "other programs and start Quenbix again.";
        MessageBox("Quenbix", text, MsgButtons::Ok, MsgIcon::Information);
        SetStatus("No free memory for the transfer buffer.");
        return false;
    }
    if (!cable_.IsOpen()) {
        const std::string text =
            (cableError_.empty() ? std::string("No cable is open.") : cableError_) +
            "\n\nChoose the cable in the menu (right-click the window, Settings, Port or Cable).";
        MessageBox("Error", text, MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    return true;
}

// A name from the file list or a drop: refused with a message when FileName cannot hold it,
// as the transfer would otherwise open a name cut short (another file, or none).
bool MainDialog::SetFileNameForSend(const std::string& name) {
    if (name.size() >= kFileNameSize || name.find('\0') != std::string::npos) {
        std::snprintf(s_.TextBuf, sizeof s_.TextBuf,
                      "The name of '%.60s...' is too long: at most 79 characters fit.",
                      name.c_str());
        MessageBox("Error", s_.TextBuf, MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    std::memcpy(s_.FileName, name.c_str(), name.size() + 1);
    return true;
}

namespace {
std::int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}
} // namespace

// SendFile for FileName, with its outcome recorded for the command's summary.
void MainDialog::SendFileCounted() {
    const std::string path = FileNameText();
    progress_.ItemStarted(FileSize(path));
    BeginItem();
    SendFile(s_, *this);
    EndItem(path, s_.Transferring != 0);
}

void MainDialog::SendSelection() {
    std::vector<int> rows; // every selected entry, in list order
    for (QListWidgetItem* item : fileList_->selectedItems())
        rows.push_back(fileList_->row(item));
    std::sort(rows.begin(), rows.end());
    std::int64_t bytes = 0;
    for (int row : rows)
        bytes += FileSize(NameBytes(fileList_->item(row)));
    BeginProgress(static_cast<int>(rows.size()), bytes);
    for (int row : rows) {
        const std::string name = NameBytes(fileList_->item(row));
        if (!SetFileNameForSend(name)) {
            s_.Transferring = 0;
            break;
        }
        s_.PartCount = 1;
        SendFileCounted();
        if (!s_.Transferring) break;
    }
    EndOfBatch(s_, *this, EndRule::Batch);
}

void MainDialog::OnSend() {
    if (!CanStartTransfer()) return;
    if (SelectedFileCount() < 2) {
        s_.PartCount = 1;
        SetBusy();
        s_.ClickSend = 1;
        s_.Transferring = 0;
        SetButton2Text(kDoneText);
        fileList_->setEnabled(true);
        dirList_->setEnabled(true);
        SetStatus(kClickSendStatus);
        return;
    }
    CommandScope scope(*this);
    SetBusy();
    SendSelection();
    SetIdle();
    EndProgress("sent");
}

void MainDialog::OnEnter() {
    if (CommandRunning() || s_.Transferring) return;
    SetFileName(BoxText());
    if (!AcceptFileName()) return;
    if (s_.ClickSend) {
        SendOneInClickSend();
        return;
    }
    if (!CanStartTransfer()) return;
    CommandScope scope(*this);
    SetBusy();
    if (SelectedFileCount() >= 2) {
        SendSelection();
    } else {
        SendSingleFile();
    }
    SetIdle();
    EndProgress("sent");
}

void MainDialog::OnFileListDoubleClick() {
    if (CommandRunning() || s_.Transferring) return;
    QListWidgetItem* item = fileList_->currentItem();
    if (!item) return;
    if (!SetFileNameForSend(NameBytes(item))) return;
    ShowFileName();
    if (s_.ClickSend) {
        SendOneInClickSend();
        return;
    }
    if (!CanStartTransfer()) return;
    CommandScope scope(*this);
    SetBusy();
    SendSingleFile();
    SetIdle();
    EndProgress("sent");
}

// FileName sent as a batch of one: the single-file rule ends the transmission.
void MainDialog::SendSingleFile() {
    BeginProgress(1, FileSize(FileNameText()));
    s_.PartCount = 1;
    SendFileCounted();
    EndOfBatch(s_, *this, EndRule::SingleFile);
}

void MainDialog::SendOneInClickSend() {
    if (!CanStartTransfer()) return;
    CommandScope scope(*this);
    fileList_->setEnabled(false);
    dirList_->setEnabled(false);
    SetButton2Text(kStopText);
    s_.Transferring = 1;
    s_.PartCount = 1;
    BeginProgress(1, FileSize(FileNameText()));
    SendFileCounted();
    progress_.Finish();
    setWindowTitle(kCaption);
    const bool refused = ReportRefusals();
    if (s_.Transferring) {
        s_.Transferring = 0;
        fileList_->setEnabled(true);
        dirList_->setEnabled(true);
        SetStatus(refused ? progress_.Summary("sent") + ". " + kClickSendStatus
                          : std::string(kClickSendStatus));
        SetButton2Text(kDoneText);
    } else {
        // The file failed or was stopped: the mode ends without an end of transmission.
        SetIdle();
        SetStatus("Ready.");
        s_.ClickSend = 0;
    }
}

void MainDialog::Done() {
    s_.ClickSend = 0;
    {
        CommandScope scope(*this);
        if (cable_.IsOpen()) {
            // The batch rule, with nothing before it that could have failed.
            s_.Transferring = 1;
            SetButton2Text(kStopText);
            EndOfBatch(s_, *this, EndRule::Batch);
        }
        SetIdle();
    }
    RefreshLists();
    SetStatus("Ready.");
}

void MainDialog::SendDroppedFiles(const std::vector<std::string>& paths) {
    if (CommandRunning() || s_.Transferring) return;
    if (s_.ClickSend) {
        // Click-send mode waits: each dropped file is one more file of the mode.
        for (const std::string& path : paths) {
            if (!s_.ClickSend) break;
            if (!SetFileNameForSend(path)) continue;
            SendOneInClickSend();
        }
        return;
    }
    if (!CanStartTransfer()) return;
    {
        CommandScope scope(*this);
        SetBusy();
        std::int64_t bytes = 0;
        for (const std::string& p : paths)
            bytes += FileSize(p);
        BeginProgress(static_cast<int>(paths.size()), bytes);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].size() >= kFileNameSize) {
                std::snprintf(s_.TextBuf, sizeof s_.TextBuf, "Name of item number %d is too long.",
                              static_cast<int>(i));
                MessageBox("Error", s_.TextBuf, MsgButtons::Ok, MsgIcon::None);
                continue;
            }
            std::memcpy(s_.FileName, paths[i].c_str(), paths[i].size() + 1);
            s_.PartCount = 1;
            SendFileCounted();
            if (!s_.Transferring) break;
        }
        EndOfBatch(s_, *this, EndRule::Batch);
        SetIdle();
    }
    RefreshLists();
    EndProgress("sent");
}

} // namespace quenbix::ui
