// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_state.h"

#include <cctype>

#include "link/link_state.h"

namespace quenbix::ui {

ControlStates StatesFor(bool transferring, bool clickSend) {
    if (transferring) return {kStopText, false, false};
    if (clickSend) return {kDoneText, true, false};
    return {kExitText, true, true};
}

Button2Action Button2ActionOf(const LinkState& s) {
    if (s.ClickSend && !s.Transferring) return Button2Action::Done;
    if (s.Transferring) return Button2Action::Stop;
    return Button2Action::Exit;
}

EscapeAction EscapeActionOf(const LinkState& s, bool commandRunning) {
    return commandRunning || s.Transferring ? EscapeAction::Nothing : EscapeAction::Button2;
}

DropAction DropActionOf(const LinkState& s, bool commandRunning) {
    if (commandRunning || s.Transferring) return DropAction::Ignore;
    if (s.ClickSend) return DropAction::SendInClickSendMode;
    return DropAction::SendBatch;
}

CloseAction CloseActionOf(bool commandRunning) {
    return commandRunning ? CloseAction::StopThenClose : CloseAction::Close;
}

const int kCheckedOptionIds[8] = {kCmdNoFolderName,   kCmdSendToFolder, kCmdClipScreenShots,
                                  kCmdBackupIn4Parts, kCmdSaveAs92Plus, kCmdInvertLines,
                                  kCmdMenuOnly,       kCmdSendToArchive};

std::int16_t* FlagOfCommand(LinkState& s, int id) {
    switch (id) {
    case kCmdInvertLines:
        return &s.InvertLines;
    case kCmdClipScreenShots:
        return &s.Ti89ClipSS;
    case kCmdBackupIn4Parts:
        return &s.Ti86Backup;
    case kCmdNoFolderName:
        return &s.Ti89SendFold;
    case kCmdSaveAs92Plus:
        return &s.Ti89Save92;
    case kCmdMenuOnly:
        return &s.Ti89MenuOnly;
    case kCmdSendToFolder:
        return &s.Ti89ToFold;
    case kCmdSendToArchive:
        return &s.SendToArchive;
    default:
        return nullptr;
    }
}

bool IsToggleCommand(int id) {
    return id != kCmdSendToFolder && id != kCmdLinkingDelay && id != kCmdSaveOptions &&
           id != kCmdHelp &&
           ((id >= kCmdInvertLines && id <= kCmdMenuOnly) || id == kCmdSendToArchive);
}

std::string FormatLinkingDelay(std::uint16_t speed) {
    return std::to_string(static_cast<std::int16_t>(speed));
}

std::uint16_t ParseLinkingDelay(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t value = 0; // wraps: only the low 16 bits are kept
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        value = value * 10u + static_cast<std::uint32_t>(text[i++] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::uint16_t>(value);
}

} // namespace quenbix::ui
