// SPDX-License-Identifier: GPL-3.0-or-later
// What the link and transfer operations ask of the program around them: the status line,
// the model label, message boxes, save prompts, the progress meter and the event pump.
// The desktop program implements it with widgets, the command-line tool with the terminal
// and its options, the tests with a scripted fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/meter.h"

namespace quenbix {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Information, Error };
enum class MsgAnswer { Ok, Yes, No };

struct FileFilter {
    std::string description; // "Backups"
    std::string pattern;     // "*.??B"
};

struct SavePrompt {
    std::string title;               // "Save backup as:"
    std::vector<FileFilter> filters; // the first one is preselected
    std::string defaultExtension;    // "*", "*.??B" or empty
};

enum class PromptResult { Chosen, Cancelled, Failed };

// A calculator screen as a one-bit bitmap: rows top to bottom, most significant bit leftmost,
// a 0 bit black.
struct ScreenBitmap {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<unsigned char> bits;
    // A colour screen instead: width x height pixels 0xRRGGBB, rows top to bottom (bits is
    // empty then).
    std::vector<std::uint32_t> rgb;
    bool colour() const { return !rgb.empty(); }
};

enum class ScreenDelivery { Delivered, BitmapFailed, ClipboardFailed };

class LinkHost : public MeterView {
  public:
    ~LinkHost() override = default;

    // The status line.
    virtual void SetStatus(std::string_view text) = 0;
    // The calculator-model label.
    virtual void SetModelLabel(std::string_view text) = 0;
    virtual MsgAnswer MessageBox(std::string_view title, std::string_view text, MsgButtons buttons,
                                 MsgIcon icon) = 0;
    // Lets the user choose a file name; name holds the starting name and receives the choice.
    // On Failed, errorCode holds the prompt's error number (0 for a plain cancel).
    virtual PromptResult PromptSaveName(const SavePrompt& prompt, std::string& name,
                                        long& errorCode) = 0;
    // Empties the event queue: this is where Stop, menus and painting run during a wait.
    virtual void PumpEvents() = 0;
    // How often a wait must empty the event queue: often enough that a window stays live and
    // its Stop button answers at once. A host whose stop comes through StopRequest and StopFd
    // alone may wait longer, and a silent wait wakes less often.
    virtual std::chrono::milliseconds PumpInterval() const { return std::chrono::milliseconds{4}; }
    // A received screen, to be put on the clipboard (desktop) or into a file (command line).
    virtual ScreenDelivery DeliverScreen(const ScreenBitmap& bitmap) = 0;
    // A file was written completely (the file lists are listed again).
    virtual void FileSaved(const std::string& path) { (void)path; }
    // The calculator refused a variable that was sent (rejection code 1 exit, 2 skip,
    // 3 out of memory); the rest of that file is not sent.
    virtual void VariableRefused(std::string_view name, int code) {
        (void)name;
        (void)code;
    }
};

} // namespace quenbix
