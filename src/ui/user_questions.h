// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the dialog asks of its user in a window of its own: message boxes, save prompts,
// input boxes, beeps. The program asks with real windows; tests answer from a script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "link/host.h"

class QWidget;

namespace quenbix::ui {

class UserQuestions {
  public:
    virtual ~UserQuestions() = default;
    virtual MsgAnswer MessageBox(QWidget* owner, std::string_view title, std::string_view text,
                                 MsgButtons buttons, MsgIcon icon) = 0;
    virtual PromptResult PromptSaveName(QWidget* owner, const SavePrompt& prompt, std::string& name,
                                        long& errorCode) = 0;
    // text holds the starting text and receives the typed one on OK; size counts the
    // terminating zero (at most size - 1 bytes come back). True for OK.
    virtual bool InputBox(QWidget* owner, const std::string& title, const std::string& prompt,
                          std::string& text, std::size_t size) = 0;
    virtual void Beep() = 0;
};

// The real windows: QMessageBox, QFileDialog, InputBox.
class WidgetQuestions : public UserQuestions {
  public:
    MsgAnswer MessageBox(QWidget* owner, std::string_view title, std::string_view text,
                         MsgButtons buttons, MsgIcon icon) override;
    PromptResult PromptSaveName(QWidget* owner, const SavePrompt& prompt, std::string& name,
                                long& errorCode) override;
    bool InputBox(QWidget* owner, const std::string& title, const std::string& prompt,
                  std::string& text, std::size_t size) override;
    void Beep() override;
};

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

} // namespace quenbix::ui
