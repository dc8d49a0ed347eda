// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog's template: every control with its id, kind, text, place and size in dialog
// units, in template order (which is also the tab order), and the conversion of dialog units
// into pixels from the font's average character size.
#pragma once

#include <array>

namespace quenbix::ui {

enum ControlId : int {
    kIdOk = 1, // hidden default button: the Enter key
    kIdButton2 = 2,
    kIdReceive = 120,
    kIdSend = 121,
    kIdNotice = 122,
    kIdAddress = 123,
    kIdStatus = 127,
    kIdScreenShot = 128,
    kIdReceiveGroup = 129,
    kIdMeter = 130,
    kIdNameCombo = 131,
    kIdModel = 132,
    kIdHelp = 134,
    kIdMenuButton = 135, // hidden: Alt+M
    kIdDirList = 4092,
    kIdFileList = 4093,
    kIdDirLabel = 4094,
    kIdStatic = -1,
};

enum class ControlKind {
    Meter,
    BlackFrame,
    GrayFrame,
    ListBox,
    MultiListBox, // extended multiple selection
    LeftText,
    CentredText,
    ComboBox, // drop-down list with an edit field
    PushButton,
    DefaultPushButton,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, w, h; // dialog units
    const char* accessibleName;
    const char* description;
};

constexpr const char* kCaption = "Quenbix v3.4";
constexpr int kDialogX = 13, kDialogY = 22;
constexpr int kDialogWidth = 242, kDialogHeight = 158;
constexpr int kFileNameLimit = 79; // the file-name box takes at most 79 characters

extern const std::array<ControlTemplate, 24> kSendDlg;

// One template control by id; null for an id the template does not have (or -1).
const ControlTemplate* FindControl(int id);

// The font's average character width and its height in pixels: one horizontal dialog unit is
// a quarter of the first, one vertical unit an eighth of the second.
struct DialogBaseUnits {
    int charWidth = 0;
    int charHeight = 0;
};

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Rounded to the nearest pixel, as the window system does it.
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);
PixelRect ToPixels(const ControlTemplate& control, const DialogBaseUnits& base);

// The average width of a character in a font whose 52 letters A-Z a-z are `lettersWidth`
// pixels wide together: (lettersWidth / 26 + 1) / 2, as the window system computes it.
int AverageCharWidth(int lettersWidth);

} // namespace quenbix::ui
