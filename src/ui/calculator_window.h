// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's side beside the main dialog: what the calculator on the cable holds, asked
// from the PC (model, OS version, free memory; its variables and Flash applications in a
// sortable list), and the PC's requests on it: Get (into the main dialog's current directory),
// Get as group, Back up; files dropped on the list are sent silently, variables dragged out
// of it arrive as files. Every operation is a command of the main dialog, run through the same
// core calls as the command-line tool, with Stop and the meter as in the main dialog.
#pragma once

#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "transfer/directory.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quenbix::ui {

class MainDialog;
using CalcEntry = quenbix::DirEntry; // a variable as the calculator lists it

// The list of variables: sortable, a drop target for calculator files, a drag source.
class VariableList : public QTreeWidget {
    Q_OBJECT
  public:
    using QTreeWidget::QTreeWidget;
    std::function<QStringList()> fetchForDrag;                    // the selection as files, or none
    std::function<void(const std::vector<std::string>&)> dropped; // paths dropped on the list

  protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QStringList mimeTypes() const override;
};

class CalculatorWindow : public QWidget {
    Q_OBJECT
  public:
    enum Column { kFolder, kName, kType, kSize, kArchived, kColumns };

    explicit CalculatorWindow(MainDialog& dialog);

    // The requests. Each returns when its command has ended.
    void Refresh();
    void GetSelected();
    void GetAsGroup();
    void BackUp();
    // Deletes the selected variables, after a Yes (the TI-83 Plus family only).
    void DeleteSelected();
    void SendFilesSilently(const std::vector<std::string>& paths);
    // The selected variables fetched into a directory of their own, for a drag: their paths.
    QStringList FetchForDrag();

    // How long a request waits for the calculator's answer (the command-line tool's
    // --timeout; 4 s unless set).
    void SetAnswerWait(std::chrono::milliseconds wait) { wait_.answerWait = wait; }

    // Called by the main dialog.
    void CommandStateChanged(bool running);
    void ShowStatus(const QString& text);
    void ShowProgress(const QString& text, int percent);
    void ModelChanged();

    // For tests and the accessibility tree.
    VariableList* List() const { return list_; }
    QLabel* InfoLine() const { return info_; }
    QLabel* StatusLine() const { return status_; }
    QLabel* ProgressLine() const { return progressText_; }
    QPushButton* Button(const QString& plainText) const;
    QComboBox* ModelBox() const { return modelBox_; }
    const Directory& Listing() const { return dir_; }
    std::vector<const CalcEntry*> Selected() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool ModelAnswers() const;
    bool ModelBoxApplies() const;
    void Fill();
    void ShowInfo(const QString& version);
    void SetSummary(const std::string& summary);
    void RecordResult(const std::string& name, RequestResult r);

    MainDialog& dialog_;
    QComboBox* modelBox_;
    QLabel* info_;
    VariableList* list_;
    QLabel* status_;
    QProgressBar* bar_;
    QLabel* progressText_;
    std::vector<QPushButton*> requestButtons_;
    QPushButton* delete_;
    QPushButton* group_;
    QPushButton* backup_;
    QPushButton* stop_;
    QPushButton* close_;
    Directory dir_;
    RequestOptions wait_;
    bool listed_ = false;
    QString version_;
    std::unique_ptr<QTemporaryDir> dragDir_;
};

} // namespace quenbix::ui
