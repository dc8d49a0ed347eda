// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_template.h"

namespace quenbix::ui {

// 122 and 123: the program's own notice and its licence (until it has an address of its own).
const std::array<ControlTemplate, 24> kSendDlg = {{
    {kIdMeter, ControlKind::Meter, "", 5, 130, 146, 3, "Progress",
     "How much of the current block has been sent or received"},
    {kIdStatic, ControlKind::BlackFrame, "", 4, 129, 148, 5, "", ""},
    {kIdDirList, ControlKind::ListBox, "", 6, 37, 68, 85, "Directories",
     "Subdirectories, the parent directory, the home folder and mounted media; double-click "
     "to list one"},
    {kIdFileList, ControlKind::MultiListBox, "", 83, 37, 68, 85, "Files",
     "Files of the current directory that match the file name; double-click one to send it"},
    {kIdStatic, ControlKind::LeftText, " File&name:", 6, 6, 36, 10, "", ""},
    {kIdNameCombo, ControlKind::ComboBox, "", 50, 4, 102, 50, "File name",
     "A file to send, a directory or a wildcard such as *.8?? to list; Enter acts on it"},
    {kIdStatic, ControlKind::LeftText, "Directory:", 6, 21, 39, 10, "", ""},
    {kIdDirLabel, ControlKind::LeftText, "", 52, 19, 98, 10, "Current directory",
     "The directory the lists show"},
    {kIdSend, ControlKind::PushButton, "&Send...", 170, 4, 63, 15, "Send",
     "Sends the selected files, or with one or none selected, sends each file you "
     "double-click until Done"},
    {kIdReceive, ControlKind::PushButton, "&Receive", 170, 23, 63, 15, "Receive",
     "Receives what the calculator sends from its link menu, one file per variable"},
    {kIdReceiveGroup, ControlKind::PushButton, "Receive &Group...", 170, 42, 63, 15,
     "Receive group", "Receives everything the calculator sends into one group file"},
    {kIdScreenShot, ControlKind::PushButton, "S&creen Shot", 170, 61, 63, 15, "Screen shot",
     "Copies the calculator's screen to the clipboard"},
    {kIdButton2, ControlKind::PushButton, "Exi&t", 170, 80, 63, 15, "Exit",
     "Closes Quenbix; during a transfer it stops the transfer, in click-send mode it ends "
     "the mode"},
    {kIdHelp, ControlKind::PushButton, "&Help", 170, 99, 63, 15, "Help", "Opens the help"},
    {kIdMenuButton, ControlKind::PushButton, "&M", -1, -10, 1, 1, "Menu",
     "Opens the settings menu (Alt+M)"},
    {kIdOk, ControlKind::DefaultPushButton, "OK", -1, -5, 1, 1, "Send named file",
     "Acts on the file name box (the Enter key)"},
    {kIdStatus, ControlKind::LeftText, "Ready. Right-click for menu.", 5, 145, 150, 8, "Status",
     "What Quenbix is doing"},
    {kIdModel, ControlKind::CentredText, "TI85", 163, 144, 74, 8, "Calculator model",
     "The calculator model last seen or chosen"},
    {kIdNotice, ControlKind::CentredText, "Free software", 164, 120, 74, 8, "Notice", ""},
    {kIdAddress, ControlKind::CentredText, "GPL-3.0-or-later", 164, 129, 74, 8, "Licence",
     "Quenbix is free software under the GNU General Public License, version 3 or later"},
    {kIdStatic, ControlKind::GrayFrame, "", 160, 1, 81, 140, "", ""},
    {kIdStatic, ControlKind::GrayFrame, "", 160, 140, 81, 16, "", ""},
    {kIdStatic, ControlKind::GrayFrame, "", 1, 1, 160, 140, "", ""},
    {kIdStatic, ControlKind::GrayFrame, "", 1, 140, 160, 16, "", ""},
}};

const ControlTemplate* FindControl(int id) {
    if (id == kIdStatic) return nullptr;
    for (const ControlTemplate& c : kSendDlg) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

namespace {
// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : -((-p + half) / c));
}
} // namespace

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) {
    return MulDiv(units, base.charWidth, 4);
}

int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) {
    return MulDiv(units, base.charHeight, 8);
}

PixelRect ToPixels(const ControlTemplate& control, const DialogBaseUnits& base) {
    return {DialogUnitsToPixelsX(control.x, base), DialogUnitsToPixelsY(control.y, base),
            DialogUnitsToPixelsX(control.w, base), DialogUnitsToPixelsY(control.h, base)};
}

int AverageCharWidth(int lettersWidth) {
    return (lettersWidth / 26 + 1) / 2;
}

} // namespace quenbix::ui
