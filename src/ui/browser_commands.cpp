// SPDX-License-Identifier: GPL-3.0-or-later
// The file browser's side of the main dialog: listing, accepting a typed name, showing it.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>

#include <cstring>
#include <set>

#include "ui/main_dialog.h"
#include "ui/user_questions.h"

namespace quenbix::ui {
namespace {

std::string Local(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

constexpr int kFragmentRole = Qt::UserRole + 1;

// What an entry shows: its name decoded for the screen, with a byte that is no character of
// the locale's encoding shown as a replacement character.
QString Shown(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

std::string NameBytes(const QListWidgetItem* item) {
    return item->data(kNameBytesRole).toByteArray().toStdString();
}

std::string MainDialog::BoxText() const {
    const QString text = nameCombo_->currentText();
    // The name the box shows as it was put there: its own bytes, not those of its decoding.
    if (text == shownName_.first) return shownName_.second;
    return Local(text);
}

std::string MainDialog::FileNameText() const {
    return std::string(s_.FileName, strnlen(s_.FileName, sizeof s_.FileName));
}

void MainDialog::SetFileName(const std::string& name) {
    const std::string cut = CutUtf8(name, kFileNameSize - 1);
    std::memcpy(s_.FileName, cut.c_str(), cut.size() + 1);
}

bool MainDialog::RefreshLists() {
    return ListPathWhole(FileNameText());
}

bool MainDialog::ListPathWhole(const std::string& scratch) {
    Listing listing;
    if (!ListPath(scratch, listing)) return false;
    {
        const QSignalBlocker blockFiles(fileList_);
        const QSignalBlocker blockDirs(dirList_);
        fileList_->clear();
        // Each entry keeps the bytes of its name: a name that is no valid text of the locale's
        // encoding is shown with a replacement character and still sent as it is.
        for (const std::string& f : listing.files) {
            auto* item = new QListWidgetItem(Shown(f), fileList_);
            item->setData(kNameBytesRole, QByteArray::fromStdString(f));
            item->setToolTip(item->text()); // whole, where the list is too narrow
        }
        dirList_->clear();
        for (const DirEntry& d : listing.directories) {
            auto* item = new QListWidgetItem(Shown(d.text), dirList_);
            item->setData(kFragmentRole, QByteArray::fromStdString(d.fragment));
            // A place shows its whole path, a directory its whole name.
            item->setToolTip(d.fragment.rfind('/', 0) == 0 || d.fragment.rfind('~', 0) == 0
                                 ? Shown(d.fragment)
                                 : item->text());
        }
    }
    listedDirectory_ = listing.directory;
    dirLabel_->setText(Shown(listing.directory));
    dirLabel_->setToolTip(dirLabel_->text());
    // The selection is gone with the old entries, and so is the reason for "Send Selected".
    if (!s_.ClickSend) sendButton_->setText("S&end...");
    fileSpec_ = CutUtf8(FileNamePart(scratch.c_str()), kFileSpecSize - 1);
    SetFileName(fileSpec_);
    ShowFileName();
    return true;
}

std::string MainDialog::ShowOpenFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    const auto isFile = [](const std::string& path, std::string& why) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            why = "no such file";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = "not a file";
            return false;
        }
        return true;
    };
    std::string why;
    const std::string& first = paths.front();
    if (!isFile(first, why)) return "Cannot open " + first + ": " + why + ".";
    const std::size_t slash = first.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
    // The files of the first one's directory, in the order given; the others are only named.
    std::vector<std::string> names;
    std::vector<std::string> skipped;
    for (const std::string& p : paths) {
        const std::size_t s = p.rfind('/');
        const bool here = (s == std::string::npos ? std::string() : p.substr(0, s + 1)) == dir;
        if (here && isFile(p, why)) {
            names.push_back(p.substr(dir.size()));
        } else {
            skipped.push_back(p);
        }
    }
    // The filter stays when it lists them all.
    std::string spec = fileSpec_;
    for (const std::string& n : names) {
        if (!WildcardMatch(spec, n)) spec = "*.*";
    }
    if (!ListPathWhole(dir + spec)) return "Cannot list the directory of " + first + ".";
    const std::set<std::string> wanted(names.begin(), names.end());
    std::set<std::string> found;
    QListWidgetItem* current = nullptr;
    for (int i = 0; i < fileList_->count(); ++i) {
        QListWidgetItem* item = fileList_->item(i);
        const std::string bytes = NameBytes(item);
        if (!wanted.count(bytes)) continue;
        found.insert(bytes);
        if (bytes == names.front()) current = item;
    }
    if (current) {
        // The first file is the current entry (its name in the box, as a click puts it), the
        // others join the selection.
        fileList_->setCurrentItem(current);
        for (int i = 0; i < fileList_->count(); ++i) {
            QListWidgetItem* item = fileList_->item(i);
            if (item != current && found.count(NameBytes(item))) item->setSelected(true);
        }
        fileList_->scrollToItem(current);
    } else {
        // A file the list does not show (a hidden one): its name in the box, for Send.
        SetFileName(names.front());
        ShowFileName();
        found.insert(names.front());
    }
    for (const std::string& n : names) {
        if (!found.count(n)) skipped.push_back(dir + n);
    }
    if (skipped.empty()) return {};
    return "Not selected: " + skipped.front() +
           (skipped.size() > 1 ? " and " + std::to_string(skipped.size() - 1) + " more" : "") +
           " (not a file of this directory's list).";
}

void MainDialog::ShowFileName() {
    // Names keep their case: Linux file names are case-sensitive.
    const QString name = Shown(FileNameText());
    shownName_ = {name, FileNameText()};
    int match = -1;
    for (int i = 0; i < nameCombo_->count() && !name.isEmpty(); ++i) {
        if (nameCombo_->itemText(i).startsWith(name, Qt::CaseInsensitive)) {
            match = i;
            break;
        }
    }
    if (match >= 0) {
        nameCombo_->setCurrentIndex(match);
    } else {
        nameCombo_->setCurrentIndex(-1);
        nameCombo_->setEditText(name);
    }
    nameCombo_->lineEdit()->selectAll();
}

void MainDialog::SelectFileName() {
    nameCombo_->lineEdit()->selectAll();
    nameCombo_->setFocus();
}

bool MainDialog::ListsFileName(const std::string& name) {
    SetFileName(name);
    return RefreshLists();
}

bool MainDialog::AcceptFileName() {
    std::string name = FileNameText();
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "..") == 0) name += '/';
    std::string resolved;
    if (!ResolveName(name, resolved)) {
        questions_->Beep();
        SelectFileName();
        return false;
    }
    if (resolved.size() > kFileNameSize - 1) {
        // A full path too long for FileName: the part below the current directory may fit.
        const std::string cwd = CurrentDirectory() + "/";
        if (resolved.rfind(cwd, 0) == 0 && resolved.size() - cwd.size() <= kFileNameSize - 1) {
            resolved = resolved.substr(cwd.size());
        } else {
            questions_->Beep();
            SetStatus("That path is too long: at most 79 characters fit. Go to its directory "
                      "first.");
            SelectFileName();
            return false;
        }
    }
    SetFileName(resolved);
    const std::string full = FileNameText();
    const bool asksListing =
        (!full.empty() && full.back() == '/') || HasWildcards(full.c_str()) || dirList_->hasFocus();
    if (asksListing) {
        std::string listed = full;
        if (!listed.empty() && listed.back() == '/') listed += fileSpec_;
        if (!ListsFileName(listed)) {
            questions_->Beep();
            SelectFileName();
        }
        return false;
    }
    // It may be a directory.
    if (ListsFileName(full + "/" + fileSpec_)) return false;
    SetFileName(full);
    return true;
}

// Notifications of the three browser controls.

void MainDialog::OnNameComboChosen(int index) {
    if (index < 0) return;
    SetFileName(Local(nameCombo_->itemText(index)));
    AcceptFileName();
}

void MainDialog::OnDirListSelection() {
    QListWidgetItem* item = dirList_->currentItem();
    if (!item || !item->isSelected()) return;
    SetFileName(item->data(kFragmentRole).toByteArray().toStdString() + fileSpec_);
    ShowFileName();
}

void MainDialog::OnDirListDoubleClick() {
    QListWidgetItem* item = dirList_->currentItem();
    if (!item) return;
    ListsFileName(item->data(kFragmentRole).toByteArray().toStdString() + fileSpec_);
}

int MainDialog::SelectedFileCount() const {
    return static_cast<int>(fileList_->selectedItems().size());
}

void MainDialog::OnFileListSelection() {
    if (s_.ClickSend) return;
    if (SelectedFileCount() > 1) {
        sendButton_->setText("S&end Selected");
        sendButton_->setAccessibleName("Send selected");
        return;
    }
    sendButton_->setText("S&end...");
    sendButton_->setAccessibleName("Send");
    if (QListWidgetItem* item = fileList_->currentItem()) {
        SetFileName(NameBytes(item));
        ShowFileName();
    }
}

} // namespace quenbix::ui
