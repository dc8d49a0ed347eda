// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/calculator_window.h"

#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <unistd.h>

#include "files/naming.h"
#include "link/link_state.h"
#include "link/models.h"
#include "transfer/group_fetch.h"
#include "transfer/requests.h"
#include "ui/file_browser.h"
#include "ui/main_dialog.h"

namespace quenbix::ui {
namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Sorts by the number behind a cell where it has one (the size), else by the text.
class VariableItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant a = data(column, Qt::UserRole), b = other.data(column, Qt::UserRole);
        if (a.isValid() && b.isValid()) return a.toLongLong() < b.toLongLong();
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

constexpr int kIndexRole = Qt::UserRole + 1;

std::string RequestFailureText(RequestResult r) {
    switch (r) {
    case RequestResult::Done:
        return {};
    case RequestResult::Unsupported:
        return "not answered by this model";
    case RequestResult::NotFound:
        return "not on the calculator";
    case RequestResult::Refused:
        return "refused by the calculator";
    case RequestResult::NoAnswer:
        return "no answer";
    case RequestResult::Failed:
        return "failed";
    case RequestResult::Stopped:
        return "stopped";
    }
    return {};
}

// A variable's name as the calculator shows it (the TI-83 Plus family's tokens as "L1", "[A]",
// "Pic1"), made safe to show; with its folder on the TI-89/92 family when asked.
std::string ShownName(const LinkState& s, const CalcEntry& e, bool withFolder) {
    const std::string name = files::VariableDisplayName(s.CalcType, e.type, e.name);
    if (!withFolder || e.folder.empty()) return name;
    return files::SafeFileName(e.folder, s.CalcType) + "\\" + name;
}

// The local path of a dropped URL, by its bytes.
std::string DroppedPath(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

// The list.

QStringList VariableList::mimeTypes() const {
    return {"text/uri-list"};
}

void VariableList::startDrag(Qt::DropActions) {
    if (!fetchForDrag) return;
    const QStringList paths = fetchForDrag();
    if (paths.isEmpty()) return;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void VariableList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() != this && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void VariableList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void VariableList::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(DroppedPath(url));
    if (paths.empty() || !dropped) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop's source waits for the answer: the files are sent once it has it.
    QMetaObject::invokeMethod(
        this, [this, paths] { dropped(paths); }, Qt::QueuedConnection);
}

// The window.

CalculatorWindow::CalculatorWindow(MainDialog& dialog) : QWidget(&dialog), dialog_(dialog) {
    setWindowFlag(Qt::Window);
    setWindowTitle("Calculator - Quenbix");
    setAccessibleName("Calculator");
    setAccessibleDescription("What the calculator on the cable holds, and the PC's requests");

    auto* modelLabel = new QLabel("&Model:", this);
    modelBox_ = new QComboBox(this);
    modelLabel->setBuddy(modelBox_);
    for (const ModelSpec& m : AllModels()) {
        if (!m.linkPort) continue;
        modelBox_->addItem(m.title, static_cast<int>(m.model));
    }
    modelBox_->setAccessibleName("Calculator model");
    modelBox_->setToolTip("The calculator on the cable (a virtual calculator tells it itself)");
    connect(modelBox_, &QComboBox::activated, this, [this](int index) {
        SetCalcModel(dialog_.State(), static_cast<Model>(modelBox_->itemData(index).toInt()));
        dialog_.ShowCalcType();
        ModelChanged();
    });
    info_ = new QLabel(this);
    info_->setTextFormat(Qt::PlainText);
    info_->setWordWrap(true);
    info_->setAccessibleName("Calculator information");

    list_ = new VariableList(this);
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels({"Folder", "Name", "Type", "Size", "Archived"});
    list_->setRootIsDecorated(false);
    list_->setSortingEnabled(true);
    list_->sortByColumn(kName, Qt::AscendingOrder);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    list_->setDragDropMode(QAbstractItemView::DragDrop);
    list_->setAccessibleName("Variables");
    list_->setAccessibleDescription("The calculator's variables and applications; drop "
                                    "calculator files here to send them, drag variables out "
                                    "to save them as files");
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->fetchForDrag = [this] { return FetchForDrag(); };
    list_->dropped = [this](const std::vector<std::string>& paths) { SendFilesSilently(paths); };
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { GetSelected(); });

    const auto button = [this](const char* text, const char* tip, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(tip);
        b->setAccessibleName(QString(text).remove('&').remove("..."));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    QPushButton* refresh =
        button("R&efresh", "Asks the calculator again what it holds (F5)", [this] { Refresh(); });
    QPushButton* get = button("&Get",
                              "Fetches the selected variables into the main window's "
                              "directory, one file each",
                              [this] { GetSelected(); });
    group_ = button("Get as G&roup...",
                    "Fetches the selected variables (all, with none selected) "
                    "into one group file",
                    [this] { GetAsGroup(); });
    backup_ = button("&Back Up...", "Backs the calculator up into a file", [this] { BackUp(); });
    delete_ = button("&Delete...",
                     "Deletes the selected variables from the calculator, after asking "
                     "(TI-83 Plus family)",
                     [this] { DeleteSelected(); });
    requestButtons_ = {refresh, get, group_, backup_, delete_};
    stop_ = button("S&top", "Stops the transfer", [this] { dialog_.Stop(); });
    stop_->setEnabled(false);
    close_ = button("&Close", "Closes this window (Escape)", [this] { close(); });

    status_ = new QLabel("Ready.", this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAccessibleName("Status");
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    bar_->setAccessibleName("Progress of the current block");
    progressText_ = new QLabel(this);
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setAccessibleName("Progress of the whole command");

    auto* top = new QHBoxLayout;
    top->addWidget(modelLabel);
    top->addWidget(modelBox_);
    top->addStretch(1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : requestButtons_)
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(stop_);
    buttons->addWidget(close_);
    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(info_);
    layout->addLayout(middle, 1);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    layout->addWidget(progressText_);
    resize(560, 400);
    ModelChanged();
}

QPushButton* CalculatorWindow::Button(const QString& plainText) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text().remove('&') == plainText) return b;
    return nullptr;
}

bool CalculatorWindow::ModelAnswers() const {
    // Every calculator on its own USB port answers requests; a real one tells its model at the
    // first of them.
    return dialog_.State().Usb != nullptr || SpecOf(dialog_.State().CalcModel).answersRequests;
}

// A virtual calculator is the model it plays, and one on its own USB port tells its model.
bool CalculatorWindow::ModelBoxApplies() const {
    return dialog_.Cable().Calculator() == nullptr && dialog_.State().Usb == nullptr;
}

void CalculatorWindow::ModelChanged() {
    const LinkState& s = dialog_.State();
    const int index = modelBox_->findData(static_cast<int>(s.CalcModel));
    if (index >= 0) {
        modelBox_->setCurrentIndex(index);
    } else {
        // A model with no link port (the TI-84 Plus CE on its own USB port) is not one to
        // choose in the box: show its name there instead of the first entry's.
        modelBox_->setPlaceholderText(SpecOf(s.CalcModel).title);
        modelBox_->setCurrentIndex(-1);
    }
    modelBox_->setEnabled(ModelBoxApplies() && !dialog_.CommandRunning());
    listed_ = false;
    dir_ = {};
    version_.clear();
    list_->clear();
    if (!ModelAnswers()) {
        const std::string title = SpecOf(s.CalcModel).title;
        info_->setText(Text("The " + title +
                            " does not answer requests from the PC, so this window cannot show "
                            "what it holds. Use the main window: Receive or Receive Group while "
                            "you send from the calculator's LINK menu, and Send while it waits "
                            "on its receive screen."));
    } else {
        ShowInfo({});
    }
    CommandStateChanged(dialog_.CommandRunning());
}

void CalculatorWindow::ShowInfo(const QString& version) {
    const LinkState& s = dialog_.State();
    QString text = Text(SpecOf(s.CalcModel).title);
    if (!version.isEmpty()) text += ", " + version;
    if (listed_) {
        text += dir_.hasFreeMemory ? Text(", " + std::to_string(dir_.freeMemory) + " bytes free")
                                   : QString(", free memory not told over the link");
        text += QString(", %1 variable%2")
                    .arg(dir_.entries.size())
                    .arg(dir_.entries.size() == 1 ? "" : "s");
    } else {
        text += ". Refresh asks it what it holds.";
    }
    info_->setText(text);
}

void CalculatorWindow::CommandStateChanged(bool running) {
    const bool answers = ModelAnswers();
    for (QPushButton* b : requestButtons_)
        b->setEnabled(!running && answers);
    // The models without a delete request show the button disabled, with why.
    const bool deletes = SupportsDelete(dialog_.State());
    delete_->setEnabled(!running && answers && deletes);
    delete_->setToolTip(deletes ? "Deletes the selected variables from the calculator, after "
                                  "asking"
                                : "This model takes no request to delete a variable: delete it "
                                  "on the calculator");
    // Over a calculator's own USB port each variable comes as a file of its own, and no backup
    // is sent.
    const bool usb = dialog_.State().Usb != nullptr;
    group_->setEnabled(!running && answers && !usb);
    group_->setToolTip(usb ? "Over the calculator's own USB port each variable comes as a file of "
                             "its own: select them and use Get"
                           : "Fetches the selected variables (all, with none selected) into one "
                             "group file");
    backup_->setEnabled(!running && answers && !usb);
    backup_->setToolTip(usb ? "A calculator on its own USB port sends no backup: select all "
                              "variables and use Get"
                            : "Backs the calculator up into a file");
    list_->setAcceptDrops(!running && answers);
    stop_->setEnabled(running && dialog_.State().Transferring);
    modelBox_->setEnabled(!running && ModelBoxApplies());
    if (running) {
        progressText_->clear();
    } else {
        bar_->setValue(0);
        // What the command moved stays in view; a command that moved no data leaves nothing.
        if (dialog_.Progress().BytesDone() == 0) progressText_->clear();
    }
}

void CalculatorWindow::ShowStatus(const QString& text) {
    status_->setText(text);
    status_->setToolTip(text);
}

void CalculatorWindow::ShowProgress(const QString& text, int percent) {
    progressText_->setText(text);
    bar_->setValue(percent);
}

void CalculatorWindow::SetSummary(const std::string& summary) {
    ShowStatus(Text(summary.empty() ? "Ready." : summary + ". Ready."));
}

std::vector<const CalcEntry*> CalculatorWindow::Selected() const {
    std::vector<const CalcEntry*> out;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        const int i = item->data(0, kIndexRole).toInt();
        if (i >= 0 && i < static_cast<int>(dir_.entries.size())) out.push_back(&dir_.entries[i]);
    }
    return out;
}

void CalculatorWindow::Fill() {
    list_->setSortingEnabled(false);
    list_->clear();
    const LinkState& s = dialog_.State();
    for (std::size_t i = 0; i < dir_.entries.size(); ++i) {
        const CalcEntry& e = dir_.entries[i];
        auto* item = new VariableItem(list_);
        item->setText(kFolder, Text(files::SafeFileName(e.folder, s.CalcType)));
        item->setText(kName, Text(ShownName(s, e, false)));
        std::string ext = files::ExtensionForModel(s.CalcModel, e.type);
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", e.type);
        item->setText(kType, Text(ext.empty() ? std::string(code) : ext + " (" + code + ")"));
        item->setText(kSize, QString::number(e.size));
        item->setData(kSize, Qt::UserRole, static_cast<qlonglong>(e.size));
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(kArchived, e.attribute == 3 ? "archived" : e.attribute == 1 ? "locked" : "");
        item->setData(0, kIndexRole, static_cast<int>(i));
        item->setToolTip(kName, Text(ShownName(s, e, true)));
    }
    list_->setColumnHidden(kFolder, s.CalcFamily != Family::Ti89);
    list_->setSortingEnabled(true);
}

void CalculatorWindow::Refresh() {
    if (!ModelAnswers()) return;
    Directory d;
    QString version;
    RequestResult listed = RequestResult::Failed;
    const bool ran = dialog_.RunCalculatorCommand(0, 0, [&] {
        LinkState& s = dialog_.State();
        ShowStatus("Asking the calculator what it holds...");
        listed = ListDirectory(s, dialog_, d, wait_);
        if (listed == RequestResult::Done && s.CalcFamily == Family::Ti89 && !s.Usb &&
            !dialog_.Stopped()) {
            // The version tells the OS; operating systems before 2.x answer none. (On its own
            // USB port the link port's version request has no meaning.)
            s.Transferring = 1;
            CalcVersion v;
            if (RequestVersion(s, dialog_, v, wait_) == RequestResult::Done)
                version = Text(v.Text());
        }
    });
    if (!ran) return;
    if (listed != RequestResult::Done) {
        ShowStatus(Text("The calculator did not list what it holds (" + RequestFailureText(listed) +
                        "). Ready."));
        return;
    }
    dir_ = std::move(d);
    listed_ = true;
    version_ = version;
    Fill();
    ShowInfo(version_);
    QString text = QString("%1 variable%2 listed")
                       .arg(dir_.entries.size())
                       .arg(dir_.entries.size() == 1 ? "" : "s");
    // Damaged entries were said in a box; the line keeps it in view.
    if (dir_.damagedEntries > 0)
        text += QString(", %1 damaged left out: refresh again").arg(dir_.damagedEntries);
    ShowStatus(text + ". Ready.");
}

// One item's outcome, for the summary; a stop is no outcome of its own.
void CalculatorWindow::RecordResult(const std::string& name, RequestResult r) {
    CommandProgress& progress = dialog_.Progress();
    if (r == RequestResult::Done)
        progress.Record(CommandProgress::Outcome::Done, name);
    else if (r != RequestResult::Stopped && !dialog_.Stopped())
        progress.Record(r == RequestResult::Refused ? CommandProgress::Outcome::Refused
                                                    : CommandProgress::Outcome::Failed,
                        name, RequestFailureText(r));
}

void CalculatorWindow::GetSelected() {
    const std::vector<const CalcEntry*> wanted = Selected();
    if (wanted.empty()) {
        ShowStatus("Select the variables to get first. Ready.");
        return;
    }
    std::int64_t bytes = 0;
    for (const CalcEntry* e : wanted)
        bytes += e->size;
    CommandProgress* progress = nullptr;
    dialog_.RunCalculatorCommand(static_cast<int>(wanted.size()), bytes, [&] {
        LinkState& s = dialog_.State();
        progress = &dialog_.Progress();
        for (const CalcEntry* e : wanted) {
            if (dialog_.Stopped()) break;
            s.Transferring = 1;
            progress->ItemStarted(e->size);
            RecordResult(ShownName(s, *e, true), RequestVariable(s, dialog_, *e, wait_));
        }
    });
    if (!progress) return;
    dialog_.RefreshLists();
    SetSummary(progress->Summary("received") + (dialog_.Stopped() ? ", then stopped" : ""));
}

void CalculatorWindow::GetAsGroup() {
    std::vector<const CalcEntry*> wanted = Selected();
    if (wanted.empty())
        for (const CalcEntry& e : dir_.entries)
            wanted.push_back(&e);
    if (wanted.empty()) {
        ShowStatus("The calculator holds nothing to get (Refresh lists it). Ready.");
        return;
    }
    LinkState& s = dialog_.State();
    const std::string ext = files::GroupExtensionForModel(s.CalcModel);
    SavePrompt prompt{"Save group as:", {{"Group files", "*" + ext}}, "*" + ext};
    std::string name = "group" + ext;
    long errorCode = 0;
    if (dialog_.PromptSaveName(prompt, name, errorCode) != PromptResult::Chosen) {
        ShowStatus("Ready.");
        return;
    }
    std::int64_t bytes = 0;
    for (const CalcEntry* e : wanted)
        bytes += e->size;
    // All or nothing, as the command line's get --group: a group that did not come whole is
    // not written under the chosen name. What went wrong is said in one box at the end.
    GroupFetchOptions options;
    options.request = wait_;
    if (Selected().empty()) options.alsoMissing = dir_.damagedEntries;
    GroupFetchResult fetched;
    bool ran = false;
    dialog_.CollectMessages();
    dialog_.RunCalculatorCommand(static_cast<int>(wanted.size()), bytes, [&] {
        ran = true;
        CommandProgress& progress = dialog_.Progress();
        options.starting = [&progress](const CalcEntry& e) { progress.ItemStarted(e.size); };
        fetched = FetchGroup(s, dialog_, wanted, name, options);
    });
    const bool stopped = dialog_.Stopped() || fetched.stopped;
    if (stopped)
        dialog_.DiscardCollectedMessages();
    else
        dialog_.ShowCollectedMessages("Error");
    if (!ran) return;
    dialog_.RefreshLists();
    if (stopped) {
        ShowStatus("Stopped: no group file written. Ready.");
        return;
    }
    if (fetched.Whole())
        SetSummary("Group " + fetched.written + " written with " + std::to_string(fetched.came) +
                   " of " + std::to_string(fetched.wanted) + " variables");
    else
        SetSummary("No group file written: " + std::to_string(fetched.came) + " of " +
                   std::to_string(fetched.wanted) + " variables came");
}

void CalculatorWindow::BackUp() {
    LinkState& s = dialog_.State();
    // The TI-83 sends its backup when asked (and the TI-83 Plus family where the core knows
    // its request; otherwise the core says what to do).
    if (s.CalcModel == Model::Ti83 || s.CalcFamily == Family::Ti83Plus) {
        RequestResult r = RequestResult::Failed;
        if (!dialog_.RunCalculatorCommand(1, 0, [&] { r = RequestBackup(s, dialog_, wait_); }))
            return;
        dialog_.RefreshLists();
        SetSummary(r == RequestResult::Done ? "Backup received"
                                            : "No backup received (" + RequestFailureText(r) + ")");
        return;
    }
    if (s.CalcFamily == Family::Ti89) {
        // Its backup is every variable, in one group file that sends back whole.
        list_->clearSelection();
        if (!listed_) Refresh();
        if (listed_) GetAsGroup();
        return;
    }
    dialog_.MessageBox("Quenbix",
                       "The " + std::string(SpecOf(s.CalcModel).title) +
                           " sends its backup only from its own LINK menu: choose Receive in "
                           "the main window, then send the backup from the calculator.",
                       MsgButtons::Ok, MsgIcon::Information);
}

void CalculatorWindow::DeleteSelected() {
    const std::vector<const CalcEntry*> wanted = Selected();
    if (wanted.empty() || !SupportsDelete(dialog_.State())) {
        ShowStatus("Select the variables to delete first. Ready.");
        return;
    }
    const LinkState& s = dialog_.State();
    std::string names;
    for (const CalcEntry* e : wanted)
        names += (names.empty() ? "" : ", ") + ShownName(s, *e, false);
    const std::string question = "Delete " + std::to_string(wanted.size()) +
                                 (wanted.size() == 1 ? " variable" : " variables") +
                                 " from the calculator: " + names + "? This cannot be undone.";
    if (dialog_.MessageBox("Quenbix", question, MsgButtons::YesNo, MsgIcon::None) !=
        MsgAnswer::Yes) {
        ShowStatus("Nothing deleted. Ready.");
        return;
    }
    CommandProgress* progress = nullptr;
    dialog_.RunCalculatorCommand(static_cast<int>(wanted.size()), 0, [&] {
        LinkState& st = dialog_.State();
        progress = &dialog_.Progress();
        for (const CalcEntry* e : wanted) {
            if (dialog_.Stopped()) break;
            st.Transferring = 1;
            progress->ItemStarted(0);
            RecordResult(ShownName(st, *e, false), DeleteVariable(st, dialog_, *e, wait_));
        }
    });
    if (!progress) return;
    const std::string summary =
        progress->Summary("deleted") + (dialog_.Stopped() ? ", then stopped" : "");
    if (!dialog_.Stopped()) Refresh();
    SetSummary(summary);
}

void CalculatorWindow::SendFilesSilently(const std::vector<std::string>& paths) {
    if (!ModelAnswers() || paths.empty()) return;
    std::int64_t bytes = 0;
    std::vector<std::int64_t> sizes;
    for (const std::string& p : paths) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        sizes.push_back(ec ? 0 : static_cast<std::int64_t>(size));
        bytes += sizes.back();
    }
    CommandProgress* progress = nullptr;
    if (paths.size() > 1) dialog_.CollectMessages();
    dialog_.RunCalculatorCommand(static_cast<int>(paths.size()), bytes, [&] {
        LinkState& s = dialog_.State();
        progress = &dialog_.Progress();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (dialog_.Stopped()) break;
            s.Transferring = 1;
            progress->ItemStarted(sizes[i]);
            // A refusal was said in a box naming the variable and the reason.
            RecordResult(AfterLastSlash(paths[i].c_str()), SendSilent(s, dialog_, paths[i], wait_));
        }
    });
    dialog_.ShowCollectedMessages("Error");
    if (!progress) return;
    const std::string summary =
        progress->Summary("sent") + (dialog_.Stopped() ? ", then stopped" : "");
    // The list shows what the calculator holds now.
    if (listed_ && !dialog_.Stopped() && progress->Count(CommandProgress::Outcome::Done) > 0)
        Refresh();
    SetSummary(summary);
}

QStringList CalculatorWindow::FetchForDrag() {
    const std::vector<const CalcEntry*> wanted = Selected();
    if (wanted.empty()) return {};
    dragDir_ = std::make_unique<QTemporaryDir>();
    if (!dragDir_->isValid()) return {};
    const std::string where = QFile::encodeName(dragDir_->path()).toStdString();
    // The core writes into the current directory, which is the main dialog's listed one:
    // it goes to the drag's own directory for the fetch and back after it.
    const std::string before = CurrentDirectory();
    QStringList paths;
    if (::chdir(where.c_str()) != 0) return {};
    dialog_.RunCalculatorCommand(static_cast<int>(wanted.size()), 0, [&] {
        LinkState& s = dialog_.State();
        for (const CalcEntry* e : wanted) {
            if (dialog_.Stopped()) break;
            s.Transferring = 1;
            dialog_.Progress().ItemStarted(e->size);
            RequestVariable(s, dialog_, *e, wait_);
        }
    });
    if (!before.empty()) (void)!::chdir(before.c_str());
    for (const QString& f : QDir(dragDir_->path()).entryList(QDir::Files))
        paths << dragDir_->path() + "/" + f;
    ShowStatus(QString("%1 variable%2 ready to drop. Ready.")
                   .arg(paths.size())
                   .arg(paths.size() == 1 ? "" : "s"));
    return paths;
}

void CalculatorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape stops a transfer, and closes the window when nothing runs.
        if (dialog_.CommandRunning())
            dialog_.Stop();
        else
            close();
        return;
    }
    if (event->key() == Qt::Key_F5 && !dialog_.CommandRunning()) {
        Refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CalculatorWindow::closeEvent(QCloseEvent* event) {
    // A transfer of this window stops with it; the window itself only hides.
    if (dialog_.CommandRunning()) dialog_.Stop();
    QWidget::closeEvent(event);
}

} // namespace quenbix::ui
