// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "link/packets.h"
#include "settings/profile.h"
#include "settings/settings_file.h"
#include "ui/calculator_window.h"
#include "ui/dialog_state.h"
#include "ui/help_window.h"
#include "ui/meter_widget.h"
#include "ui/screen_image.h"
#include "ui/status_label.h"
#include "ui/user_questions.h"

namespace quenbix::ui {
namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Plain(const char* mnemonicText) {
    return QString(mnemonicText).remove('&');
}

constexpr const char* kPressThrough = "quenbixPressThrough";
constexpr const char* kFileNameLabelText = " File&name:";
constexpr const char* kGrayFrame = "quenbixGrayFrame";

// The bytes of a dropped file's path. A file manager percent-encodes the bytes of a name that
// is no valid UTF-8; decoding them as text would send another name.
std::string LocalPathBytes(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

MainDialog::MainDialog(DialogOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    settingsPath_ = options_.settingsPath.empty() ? DefaultSettingsPath() : options_.settingsPath;
    if (options_.questions) {
        questions_ = options_.questions;
    } else {
        ownQuestions_ = std::make_unique<WidgetQuestions>();
        questions_ = ownQuestions_.get();
    }
    // A silent wait sleeps until an event comes (the Stop button) or a timer is due.
    s_.StopFd = pump_.WakeFd();
    s_.PartCount = 1;
    s_.ClickSend = 0;
    s_.Transferring = 0;
    setWindowTitle(kCaption);
    setWindowIcon(QIcon::fromTheme("quenbix", QIcon(FindDataFile("quenbix.svg"))));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAccessibleName("Quenbix");
    setAccessibleDescription("Links this computer with a graphing calculator over its cable");
    // Relative names are taken against the directory the program was started in, before the
    // first listing changes it.
    for (std::string& f : options_.openFiles) {
        if (!f.empty() && f.front() != '/') f = CurrentDirectory() + "/" + f;
        f = std::filesystem::path(f).lexically_normal().string();
    }
    BuildControls();
    s_.MeterCtl = &meter_->meter();
    SetUp();
    RestorePosition();
}

// The window's place on the screen is no setting of the design's file: it lives in a file of
// its own beside it, written whenever the window closes.
std::string MainDialog::PositionPath() const {
    const std::size_t slash = settingsPath_.rfind('/');
    return (slash == std::string::npos ? std::string() : settingsPath_.substr(0, slash + 1)) +
           "window.ini";
}

void MainDialog::RestorePosition() {
    char x[16] = {}, y[16] = {};
    ReadProfileString(PositionPath(), "window", "x", "", x, sizeof x);
    ReadProfileString(PositionPath(), "window", "y", "", y, sizeof y);
    bool okX = false, okY = false;
    const QPoint at(QString(x).toInt(&okX), QString(y).toInt(&okY));
    if (!okX || !okY) return;
    // Only where a screen still shows its title bar.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(at + QPoint(40, 10))) {
            move(at);
            return;
        }
    }
}

void MainDialog::SavePosition() {
    std::string error;
    const QPoint at = pos();
    if (WriteProfileString(PositionPath(), "window", "x", std::to_string(at.x()), error))
        WriteProfileString(PositionPath(), "window", "y", std::to_string(at.y()), error);
}

MainDialog::~MainDialog() {
    // The lines are left released; the meter's view goes with the widgets.
    s_.MeterCtl = nullptr;
    if (s_.Port) PortOut(s_, s_.OutPort, 3);
    s_.Port = nullptr;
}

void MainDialog::BuildControls() {
    QFontMetrics fm(font());
    DialogBaseUnits base;
    base.charWidth = AverageCharWidth(
        fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    base.charHeight = fm.height();
    setFixedSize(DialogUnitsToPixelsX(kDialogWidth, base),
                 DialogUnitsToPixelsY(kDialogHeight, base));

    QLabel* fileNameLabel = nullptr;
    std::vector<QWidget*> tabOrder;
    for (const ControlTemplate& c : kSendDlg) {
        QWidget* w = nullptr;
        switch (c.kind) {
        case ControlKind::Meter:
            meter_ = new MeterWidget(this);
            w = meter_;
            break;
        case ControlKind::BlackFrame:
        case ControlKind::GrayFrame: {
            auto* frame = new QFrame(this);
            frame->setFrameShape(QFrame::Box);
            frame->setFrameShadow(QFrame::Plain);
            frame->setProperty(kPressThrough, true);
            frame->setProperty(kGrayFrame, c.kind == ControlKind::GrayFrame);
            frames_.push_back(frame);
            frame->lower();
            w = frame;
            break;
        }
        case ControlKind::ListBox:
        case ControlKind::MultiListBox: {
            auto* list = new QListWidget(this);
            list->setSelectionMode(c.kind == ControlKind::MultiListBox
                                       ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setFocusPolicy(Qt::StrongFocus);
            // The list box's border: one line of the text colour, which every palette and
            // scale factor shows (the style's own shaded frame faded into a dark window and
            // vanished from disabled lists at fractional scales).
            list->setFrameShape(QFrame::Box);
            list->setFrameShadow(QFrame::Plain);
            list->setLineWidth(1);
            (c.id == kIdDirList ? dirList_ : fileList_) = list;
            w = list;
            tabOrder.push_back(w);
            break;
        }
        case ControlKind::LeftText:
        case ControlKind::CentredText: {
            auto* label = c.id == kIdStatus ? new StatusLabel(this) : new QLabel(this);
            label->setAlignment(
                (c.kind == ControlKind::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) |
                Qt::AlignVCenter);
            label->setProperty(kPressThrough, true);
            if (std::strchr(c.text, '&')) {
                label->setText(c.text);
                fileNameLabel = label;
            } else {
                label->setTextFormat(Qt::PlainText);
                label->setText(c.text);
            }
            if (c.id == kIdDirLabel) dirLabel_ = label;
            if (c.id == kIdStatus) status_ = static_cast<StatusLabel*>(label);
            if (c.id == kIdModel) model_ = label;
            w = label;
            break;
        }
        case ControlKind::ComboBox: {
            nameCombo_ = new QComboBox(this);
            nameCombo_->setEditable(true);
            nameCombo_->setInsertPolicy(QComboBox::NoInsert);
            nameCombo_->lineEdit()->setMaxLength(kFileNameLimit);
            // What is typed stays as typed; Enter goes to button 1 only (see eventFilter).
            nameCombo_->setCompleter(nullptr);
            w = nameCombo_;
            tabOrder.push_back(w);
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(c.text, this);
            const bool hidden = c.id == kIdOk || c.id == kIdMenuButton;
            if (hidden) {
                // Reached only by Enter and by Alt+M, never by Tab.
                button->setFocusPolicy(Qt::NoFocus);
            } else {
                tabOrder.push_back(button);
            }
            if (c.kind == ControlKind::DefaultPushButton) button->setDefault(true);
            if (c.id == kIdButton2) button2_ = button;
            if (c.id == kIdSend) sendButton_ = button;
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                switch (id) {
                case kIdOk:
                    OnEnter();
                    break;
                case kIdButton2:
                    OnButton2();
                    break;
                case kIdReceive:
                    OnReceive();
                    break;
                case kIdSend:
                    OnSend();
                    break;
                case kIdScreenShot:
                    OnScreenShot();
                    break;
                case kIdReceiveGroup:
                    OnReceiveGroup();
                    break;
                case kIdHelp:
                    OnHelp();
                    break;
                case kIdMenuButton:
                    OnMenuButton();
                    break;
                default:
                    break;
                }
            });
            w = button;
            break;
        }
        }
        const PixelRect r = ToPixels(c, base);
        if (c.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped-down list; the box keeps its own.
            w->setGeometry(r.x, r.y, r.w,
                           std::max(w->sizeHint().height(), DialogUnitsToPixelsY(12, base)));
        } else if (c.id == kIdStatus) {
            // The status line may take two lines: the whole inside of its panel.
            const int top = DialogUnitsToPixelsY(141, base);
            w->setGeometry(r.x, top, r.w, DialogUnitsToPixelsY(155, base) - top);
        } else {
            w->setGeometry(r.x, r.y, r.w, r.h);
        }
        if (c.accessibleName && *c.accessibleName)
            w->setAccessibleName(c.accessibleName);
        else if (*c.text)
            w->setAccessibleName(Plain(c.text).trimmed());
        if (c.description && *c.description) w->setAccessibleDescription(c.description);
        if (c.id != kIdStatic) {
            w->setObjectName(QString("control%1").arg(c.id));
            controls_[c.id] = w;
        }
    }
    if (fileNameLabel) fileNameLabel->setBuddy(nameCombo_);
    fileNameLabel_ = fileNameLabel;
    // The Send button reads "S&end..." from the first listing on, and yet a user of the
    // template's "&Send..." expects Alt+S: it presses Send too (no other control uses S).
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, &MainDialog::OnHelp);
    auto* altS = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this);
    connect(altS, &QShortcut::activated, this, [this] {
        if (sendButton_->isEnabled() && sendButton_->isVisible()) sendButton_->animateClick();
    });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // Frames behind everything, so that they never cover a control.
    for (QObject* child : children()) {
        if (auto* frame = qobject_cast<QFrame*>(child);
            frame && frame->property(kPressThrough).toBool() && !qobject_cast<QLabel*>(child)) {
            frame->lower();
        }
    }
    status_->SetStatusText(status_->text());
    ColourFrames();

    // The whole command's progress follows the meter.
    connect(meter_, &MeterWidget::moved, this, [this] { ShowWholeProgress(meter_->meter()); });
    connect(nameCombo_, &QComboBox::activated, this, &MainDialog::OnNameComboChosen);
    connect(dirList_, &QListWidget::itemSelectionChanged, this, &MainDialog::OnDirListSelection);
    connect(dirList_, &QListWidget::itemDoubleClicked, this, &MainDialog::OnDirListDoubleClick);
    connect(fileList_, &QListWidget::itemSelectionChanged, this, &MainDialog::OnFileListSelection);
    connect(fileList_, &QListWidget::itemDoubleClicked, this, &MainDialog::OnFileListDoubleClick);
    dirList_->installEventFilter(this);
    button2_->installEventFilter(this);
    nameCombo_->lineEdit()->installEventFilter(this);
}

// The black frame is drawn in the text colour and the gray ones halfway between it and the
// window's: black and gray in a light palette, and still seen in a dark one.
void MainDialog::ColourFrames() {
    const QColor text = palette().color(QPalette::WindowText);
    const QColor window = palette().color(QPalette::Window);
    const QColor gray((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                      (text.blue() + window.blue()) / 2);
    for (QFrame* frame : frames_) {
        QPalette p = frame->palette();
        const QColor colour = frame->property(kGrayFrame).toBool() ? gray : text;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::WindowText, colour);
        frame->setPalette(p);
    }
}

void MainDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) ColourFrames();
    QDialog::changeEvent(event);
}

void MainDialog::SetUp() {
    setAcceptDrops(true);
    BuildMenu();
    std::string note = LoadSettings(s_, settingsPath_);
    char cable[4096] = {};
    ReadProfileString(settingsPath_, "quenbix", kCableKey, "", cable, sizeof cable);
    for (int id : kCheckedOptionIds)
        SetMenuCheck(id, *FlagOfCommand(s_, id) != 0);
    SetMenuCheck(kCmdPortFirst + s_.PortNum, true);
    ShowCalcType();

    // The browser: the filters, the first listing of the start directory.
    nameCombo_->addItems({"*.8??", "*.9??", "*.v2?", "*.*"});
    nameCombo_->setCurrentIndex(-1);
    s_.FileName[kFileNameSize - 1] = '\0';
    // The start directory is read whole: a longer one than FileName holds would otherwise be
    // listed cut short, in another directory or none.
    char startDir[4096] = {};
    ReadProfileString(settingsPath_, "quenbix", "start_dir", "", startDir, sizeof startDir);
    const bool whole = std::strlen(startDir) < sizeof startDir - 1;
    if (!whole || !ListPathWhole(startDir)) {
        SetFileName("*.*");
        RefreshLists();
    }
    SelectFileName();

    // The cable; its opening releases both lines.
    if (!cable_.Open(cable, s_, cableError_)) {
        // The whole message comes with the first command, and in the tooltip.
        note = "No cable. Right-click for menu. " + cableError_ + (note.empty() ? "" : " " + note);
    }
    ShowCalcType();
    UpdateCableChecks();
    // Files named on the command line are offered, never sent by themselves.
    const std::string opened = ShowOpenFiles(options_.openFiles);
    if (!opened.empty()) note = opened + (note.empty() ? "" : " " + note);
    if (!note.empty()) SetStatus(note);
}

QWidget* MainDialog::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QAction* MainDialog::MenuAction(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QAction* MainDialog::CableAction(const std::string& choice) const {
    const auto it = cableActions_.find(choice);
    return it == cableActions_.end() ? nullptr : it->second;
}

void MainDialog::SetButton2Text(const char* text) {
    if (button2_->text() == kStopText && QString(text) == kExitText) stopBecameExit_.start();
    button2_->setText(text);
    button2_->setAccessibleName(Plain(text));
    // "Do&ne" and " File&name:" would share Alt+N, which then only moves the focus between
    // them: while Done is offered, Alt+N is Done and the label shows no mnemonic.
    if (fileNameLabel_) {
        fileNameLabel_->setText(QString(text) == kDoneText ? Plain(kFileNameLabelText)
                                                           : QString(kFileNameLabelText));
    }
}

void MainDialog::ApplyStates() {
    const ControlStates st = StatesFor(s_.Transferring != 0, s_.ClickSend != 0);
    fileList_->setEnabled(st.listsEnabled);
    dirList_->setEnabled(st.listsEnabled);
    for (int id : {kIdScreenShot, kIdReceive, kIdReceiveGroup, kIdSend})
        Control(id)->setEnabled(st.transferButtonsEnabled);
    SetButton2Text(st.button2Text);
}

void MainDialog::SetBusy() {
    s_.Transferring = 1;
    fileList_->setEnabled(false);
    dirList_->setEnabled(false);
    for (int id : {kIdScreenShot, kIdReceive, kIdReceiveGroup, kIdSend})
        Control(id)->setEnabled(false);
    setEnabled(true);
    SetButton2Text(kStopText);
    if (calcWindow_) calcWindow_->CommandStateChanged(true);
    // The focus leaves a control that is now disabled for button 2, so Stop is one key away.
    if (!button2_->hasFocus() && (focusWidget() == nullptr || !focusWidget()->isEnabled()))
        button2_->setFocus();
}

void MainDialog::SetIdle() {
    s_.Transferring = 0;
    fileList_->setEnabled(true);
    dirList_->setEnabled(true);
    for (int id : {kIdScreenShot, kIdReceive, kIdReceiveGroup, kIdSend})
        Control(id)->setEnabled(true);
    SetButton2Text(kExitText);
    meter_->meter().SetProgress(0, 1);
    progress_.Finish();
    setWindowTitle(kCaption);
    if (calcWindow_) calcWindow_->CommandStateChanged(false);
}

void MainDialog::ShowCalcType() {
    char buf[16];
    SetModelLabel(ModelLabel(s_, buf));
}

// LinkHost

void MainDialog::SetStatus(std::string_view text) {
    status_->SetStatusText(Text(text));
    if (calcWindow_ && CommandRunning()) calcWindow_->ShowStatus(Text(text));
}

void MainDialog::SetModelLabel(std::string_view text) {
    model_->setText(Text(text));
}

MsgAnswer MainDialog::MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                                 MsgIcon icon) {
    if (collecting_ && buttons == MsgButtons::Ok) {
        // A batch says its errors once, at its end, not in a box for every file.
        collected_.emplace_back(text);
        return MsgAnswer::Ok;
    }
    const MsgAnswer a = questions_->MessageBox(this, title, text, buttons, icon);
    if (buttons != MsgButtons::Ok && a != MsgAnswer::Yes) ++promptsDeclined_;
    return a;
}

PromptResult MainDialog::PromptSaveName(const SavePrompt& prompt, std::string& name,
                                        long& errorCode) {
    const PromptResult r = questions_->PromptSaveName(this, prompt, name, errorCode);
    if (r != PromptResult::Chosen) ++promptsDeclined_;
    return r;
}

void MainDialog::PumpEvents() {
    pump_.Pump(s_);
}

std::chrono::milliseconds MainDialog::PumpInterval() const {
    return pump_.Interval(s_);
}

ScreenDelivery MainDialog::DeliverScreen(const ScreenBitmap& bitmap) {
    const QImage image = ScreenImage(bitmap);
    if (image.isNull()) return ScreenDelivery::BitmapFailed;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return ScreenDelivery::ClipboardFailed;
    clipboard->setImage(image);
    return ScreenDelivery::Delivered;
}

void MainDialog::FileSaved(const std::string&) {
    ++savedInCommand_;
    RefreshLists();
}

void MainDialog::RepaintMeter(const Meter& meter) {
    meter_->RepaintMeter(meter);
}

void MainDialog::ShowWholeProgress(const Meter& meter) {
    if (!progress_.Running()) return;
    progress_.Moved(meter.LastCount, meter.LastTotal, meter.RunCount, meter.RunTotal);
    // The whole command's progress goes into the window title: seen without pointing at
    // anything, also in the task bar while the user works in another window, and the
    // design's texts in the window stay as they are.
    const std::string text = progress_.Text(CommandProgress::Clock::now());
    setWindowTitle(QString(kCaption) + " - " + Text(text));
    if (calcWindow_) {
        const int percent =
            meter.LastTotal > 1
                ? static_cast<int>(static_cast<long long>(meter.LastCount) * 100 / meter.LastTotal)
                : 0;
        calcWindow_->ShowProgress(Text(text), percent);
    }
}

namespace {
const char* RefusalReason(int code) {
    switch (code) {
    case 1:
        return "Exit chosen on the calculator";
    case 2:
        return "skipped on the calculator";
    case 3:
        return "out of memory";
    default:
        return "refused";
    }
}
} // namespace

void MainDialog::VariableRefused(std::string_view name, int code) {
    refusedInItem_.emplace_back(std::string(name), code);
}

void MainDialog::Stop() {
    stopped_ = true;
    StopTransfer(s_);
}

void MainDialog::BeginProgress(int files, std::int64_t bytes) {
    stopped_ = false;
    savedInCommand_ = 0;
    promptsDeclined_ = 0;
    refusedInCommand_.clear();
    progress_.Start(files, bytes, CommandProgress::Clock::now());
}

void MainDialog::BeginItem() {
    refusedInItem_.clear();
}

void MainDialog::EndItem(const std::string& path, bool sent) {
    const std::string shown = AfterLastSlash(path.c_str());
    for (const auto& [name, code] : refusedInItem_) {
        progress_.Record(CommandProgress::Outcome::Refused, name, RefusalReason(code));
        refusedInCommand_.emplace_back(name, code);
    }
    if (refusedInItem_.empty()) {
        if (sent)
            progress_.Record(CommandProgress::Outcome::Done, shown);
        else if (!stopped_)
            progress_.Record(CommandProgress::Outcome::Failed, shown);
    }
    refusedInItem_.clear();
}

bool MainDialog::ReportRefusals() {
    if (refusedInCommand_.empty()) return false;
    std::string text = refusedInCommand_.size() == 1 ? "The calculator refused a variable:\n"
                                                     : "The calculator refused these variables:\n";
    for (const auto& [name, code] : refusedInCommand_)
        text += "\n" + name + ": " + RefusalReason(code);
    MessageBox("Quenbix", text, MsgButtons::Ok, MsgIcon::Error);
    refusedInCommand_.clear();
    return true;
}

void MainDialog::EndProgress(const char* doneWord) {
    // A file that failed was said in its own box and ends the command with "Ready.", as
    // designed; a refused variable would otherwise go unsaid: the summary names it.
    const bool refused = ReportRefusals();
    const std::string summary = progress_.Summary(doneWord);
    SetStatus(!refused || summary.empty() ? "Ready." : summary + ". Ready.");
}

void MainDialog::CollectMessages() {
    collecting_ = true;
    collected_.clear();
}

void MainDialog::DiscardCollectedMessages() {
    collecting_ = false;
    collected_.clear();
}

void MainDialog::ShowCollectedMessages(const std::string& title) {
    collecting_ = false;
    if (collected_.empty()) return;
    // The same words twice (a refusal and its explanation of the same variable) once.
    std::vector<std::string> lines;
    for (const std::string& t : collected_)
        if (std::find(lines.begin(), lines.end(), t) == lines.end()) lines.push_back(t);
    collected_.clear();
    constexpr std::size_t kShown = 12;
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i)
        text += (i ? "\n\n" : "") + lines[i];
    if (lines.size() > kShown)
        text += "\n\n... and " + std::to_string(lines.size() - kShown) + " more.";
    MessageBox(title, text, MsgButtons::Ok, MsgIcon::Error);
}

bool MainDialog::RunCalculatorCommand(int files, std::int64_t bytes,
                                      const std::function<void()>& op) {
    if (!CanStartTransfer()) return false;
    CommandScope scope(*this);
    SetBusy();
    BeginProgress(files, bytes);
    op();
    SetIdle();
    SetStatus("Ready.");
    return true;
}

// Button 2, Escape, the window system's close request.

void MainDialog::OnButton2() {
    switch (Button2ActionOf(s_)) {
    case Button2Action::Done:
        Done();
        break;
    case Button2Action::Stop:
        Stop();
        break;
    case Button2Action::Exit:
        close();
        break;
    }
}

void MainDialog::reject() {
    if (EscapeActionOf(s_, CommandRunning()) == EscapeAction::Button2) OnButton2();
}

void MainDialog::closeEvent(QCloseEvent* event) {
    if (CloseActionOf(CommandRunning()) == CloseAction::StopThenClose) {
        // The running command still uses the window: stop it, and close once it has ended.
        event->ignore();
        closePending_ = true;
        Stop();
        return;
    }
    setAcceptDrops(false);
    if (s_.Port) PortOut(s_, s_.OutPort, 3);
    SavePosition();
    event->accept();
    emit closed();
}

void MainDialog::CommandEnded() {
    cable_.ReleaseRetired();
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// The popup menu: a right-button press on the dialog's own surface (the texts and frames let
// it through; a list, the box, a button or the meter keep it), and Alt+M.

void MainDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QWidget* child = childAt(event->position().toPoint());
        if (!child || child->property(kPressThrough).toBool()) {
            OpenPopup(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    QDialog::mousePressEvent(event);
}

void MainDialog::OnMenuButton() {
    OpenPopup(mapToGlobal(QPoint(5, 5)));
}

void MainDialog::OpenPopup(const QPoint& globalPos) {
    popup_->popup(globalPos);
}

// Drops.

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (DropActionOf(s_, CommandRunning()) != DropAction::Ignore && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainDialog::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths.push_back(LocalPathBytes(url));
    }
    if (paths.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Variables dragged from the calculator window arrive as files in the current directory;
    // files from anywhere else are sent. The drop's source waits for the answer: the work is
    // done once it has it.
    if (calcWindow_ && event->source() == calcWindow_->List()) {
        QTimer::singleShot(0, this, [this, paths] { CopyIntoDirectory(paths); });
        return;
    }
    QTimer::singleShot(0, this, [this, paths] { SendDroppedFiles(paths); });
}

void MainDialog::CopyIntoDirectory(const std::vector<std::string>& paths) {
    int copied = 0;
    for (const std::string& from : paths) {
        const std::string name = AfterLastSlash(from.c_str());
        std::error_code ec;
        if (std::filesystem::exists(name, ec) &&
            MessageBox("Quenbix", "Replace the existing file " + name + "?", MsgButtons::YesNo,
                       MsgIcon::None) != MsgAnswer::Yes)
            continue;
        // Written beside, then renamed over: a failure never leaves a damaged file.
        const std::string temp = "." + name + ".part";
        std::filesystem::copy_file(from, temp, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (!ec) std::filesystem::rename(temp, name, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            MessageBox("Error", "Cannot write " + name + " here: " + ec.message(), MsgButtons::Ok,
                       MsgIcon::Error);
            continue;
        }
        ++copied;
    }
    RefreshLists();
    SetStatus(std::to_string(copied) + (copied == 1 ? " file" : " files") +
              " from the calculator. Ready.");
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the file-name box presses button 1, and only that: the box would otherwise
    // also take a typed filter's text as a choice from its list.
    if (watched == nameCombo_->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !nameCombo_->view()->isVisible()) {
            if (Control(kIdOk)->isEnabled()) OnEnter();
            return true;
        }
    }
    // The second click of a double-click on Stop lands on Exit: a press on button 2 within
    // the double-click interval of its change from Stop to Exit is no wish to quit.
    if (watched == button2_ &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        stopBecameExit_.isValid() &&
        stopBecameExit_.elapsed() < QApplication::doubleClickInterval() &&
        Button2ActionOf(s_) == Button2Action::Exit)
        return true;
    if (watched == dirList_ && event->type() == QEvent::FocusOut) {
        const QSignalBlocker block(dirList_);
        dirList_->clearSelection();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quenbix::ui
