// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog's states as plain code: what the controls show in each state, what button 2,
// Escape, a drop and a close request mean in it, and which menu item stands for which option.
// The widgets only apply these answers, so tests can drive the tables without a display.
#pragma once

#include <cstdint>
#include <string>

namespace quenbix {
struct LinkState;
}

namespace quenbix::ui {

// What the controls show for a pair of Transferring and ClickSend.
struct ControlStates {
    const char* button2Text;
    bool listsEnabled;           // directory list 4092 and file list 4093
    bool transferButtonsEnabled; // 120, 121, 128, 129
};
ControlStates StatesFor(bool transferring, bool clickSend);

constexpr const char* kExitText = "Exi&t";
constexpr const char* kStopText = "S&top";
constexpr const char* kDoneText = "Do&ne";

enum class Button2Action { Done, Stop, Exit };
// Done comes first: click-send mode waiting for a file.
Button2Action Button2ActionOf(const LinkState& s);

enum class EscapeAction { Button2, Nothing };
// Escape acts as button 2, except while a command's transfer runs.
EscapeAction EscapeActionOf(const LinkState& s, bool commandRunning);

// What a drop on the window does. While a command runs, nothing: a second transfer never
// starts inside the first. While click-send mode waits, the files are sent in the mode.
enum class DropAction { Ignore, SendInClickSendMode, SendBatch };
DropAction DropActionOf(const LinkState& s, bool commandRunning);

// A close request of the window system. While a command runs the window stays until the
// command has ended: the transfer is stopped and the window closes after it.
enum class CloseAction { Close, StopThenClose };
CloseAction CloseActionOf(bool commandRunning);

// Menu command ids.
enum MenuId : int {
    kCmdSaveOptions = 201,
    kCmdInvertLines = 202,
    kCmdClipScreenShots = 203,
    kCmdBackupIn4Parts = 204,
    kCmdLinkingDelay = 205,
    kCmdHelp = 206,
    kCmdNoFolderName = 207,
    kCmdSaveAs92Plus = 208,
    kCmdMenuOnly = 209,
    kCmdSendToFolder = 210,
    kCmdSendToArchive = 211, // TI-83 Plus family: variables sent go to the archive
    kCmdPortFirst = 300,
    kCmdPortLast = 307,
};

// The flag a check-marked menu item shows (and toggles, except 210, which only its input box
// switches); null for other ids.
std::int16_t* FlagOfCommand(LinkState& s, int id);
bool IsToggleCommand(int id);
// Every check-marked option item, in the order the set-up marks them.
extern const int kCheckedOptionIds[8];

// The linking delay as the input box shows it: Speed as a signed 16-bit decimal number.
std::string FormatLinkingDelay(std::uint16_t speed);
// The typed delay: the low 16 bits of the decimal number at the start of the text (leading
// blanks and a sign allowed, up to the first character that is not a digit); 0 without one.
std::uint16_t ParseLinkingDelay(const std::string& text);

} // namespace quenbix::ui
