// SPDX-License-Identifier: GPL-3.0-or-later
// ls [--json]: what the calculator holds, asked from the PC.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/request_setup.h"
#include "cli/terminal_host.h"
#include "files/flash_file.h"
#include "files/json_text.h"
#include "files/naming.h"
#include "link/link_state.h"

namespace quenbix::cli {
namespace {

const char* AttributeText(std::uint8_t a) {
    switch (a) {
    case 0:
        return "";
    case 1:
        return "locked";
    case 3:
        return "archived";
    default:
        return "other";
    }
}

// The extension a fetched variable's file gets; the TI-82 and TI-83 name theirs by fixed
// patterns per type code.
std::string ExtensionShown(const LinkState& s, std::uint8_t type) {
    const std::uint8_t ct = s.CalcType;
    // A Flash application comes into a Flash file of its model.
    if (type == kTypeApp && s.CalcFamily != Family::Ti8x && ModelHasCode(s))
        return files::FlashExtension(SpecOf(s.CalcModel).calcId, type, false,
                                     s.CalcModel == Model::Voyage200);
    std::string ext = ModelHasCode(s) ? files::ExtensionForModel(s.CalcModel, type)
                                      : files::ExtensionFor(ct, type);
    if (!ext.empty() || (ct != kTi82 && ct != kTi83)) return ext;
    const std::string digits = ct == kTi82 ? "82" : "83";
    switch (type) {
    case 1:
        return digits + "L";
    case 5:
    case 6:
        return digits + "P";
    case 7:
        return digits + "I";
    case 8:
        return digits + "G";
    default:
        return digits + "_";
    }
}

// The columns a name takes on a terminal: one for each character (the calculators' characters
// are all of one column), not one for each byte of its UTF-8.
std::size_t Columns(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The text and spaces after it to fill width columns.
std::string Padded(const std::string& text, std::size_t width) {
    const std::size_t shown = Columns(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

void PrintTable(const LinkState& s, const Directory& d) {
    const std::uint8_t ct = s.CalcType;
    const bool folders = s.CalcFamily == Family::Ti89;
    // The TI-83 Plus family tells for each variable whether it is archived.
    const bool archive = s.CalcFamily == Family::Ti83Plus;
    std::size_t width = 8;
    std::size_t folderWidth = 8;
    for (const DirEntry& e : d.entries) {
        width = std::max(width, Columns(EntryName(ct, e)));
        if (folders)
            folderWidth = std::max(folderWidth, Columns(files::SafeFileName(e.folder, ct)));
    }
    if (folders)
        std::printf("%s  %s  %-4s  %4s  %8s  %s\n", Padded("FOLDER", folderWidth).c_str(),
                    Padded("NAME", width).c_str(), "TYPE", "CODE", "SIZE", "ATTRIBUTES");
    else if (archive)
        std::printf("%s  %-4s  %4s  %8s  %s\n", Padded("NAME", width).c_str(), "TYPE", "CODE",
                    "SIZE", "ARCHIVED");
    else
        std::printf("%s  %-4s  %4s  %8s\n", Padded("NAME", width).c_str(), "TYPE", "CODE", "SIZE");
    for (const DirEntry& e : d.entries) {
        const std::string name = Padded(EntryName(ct, e), width);
        const std::string ext = ExtensionShown(s, e.type);
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", e.type);
        const std::string attributes = AttributeText(e.attribute);
        if (folders)
            std::printf("%s  %s  %-4s  %4s  %8u%s%s\n",
                        Padded(files::SafeFileName(e.folder, ct), folderWidth).c_str(),
                        name.c_str(), ext.c_str(), code, e.size, attributes.empty() ? "" : "  ",
                        attributes.c_str());
        else if (archive)
            std::printf("%s  %-4s  %4s  %8u  %s\n", name.c_str(), ext.c_str(), code, e.size,
                        e.attribute == kAttributeArchived ? "yes" : "no");
        else
            std::printf("%s  %-4s  %4s  %8u\n", name.c_str(), ext.c_str(), code, e.size);
    }
    std::printf("%zu variable%s", d.entries.size(), d.entries.size() == 1 ? "" : "s");
    if (d.hasFreeMemory) std::printf(", %u bytes free", d.freeMemory);
    std::printf(".\n");
}

// The keys and the kinds of value are those of info --json: "model" the model code, with its
// name beside it; names and folders rendered as in the table and in file names.
void PrintJson(const LinkState& s, const Directory& d) {
    using files::JsonString;
    const std::uint8_t ct = s.CalcType;
    const std::string title = ModelHasCode(s) ? SpecOf(s.CalcModel).title : ModelTitle(ct);
    std::string out = "{\"model\": " + std::to_string(ct) +
                      ", \"model_name\": " + JsonString(title) + ", \"free_memory\": ";
    out += d.hasFreeMemory ? std::to_string(d.freeMemory) : "null";
    out += ", \"variables\": [";
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        const DirEntry& e = d.entries[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"folder\": " + (e.folder.empty() ? std::string("null")
                                                   : JsonString(files::SafeFileName(e.folder, ct)));
        out += ", \"name\": " + JsonString(EntryName(ct, e));
        out += ", \"type\": " + std::to_string(e.type);
        out += ", \"extension\": " + JsonString(ExtensionShown(s, e.type));
        out += ", \"size\": " + std::to_string(e.size);
        out += ", \"locked\": ";
        out += e.attribute == 1 ? "true" : "false";
        out += ", \"archived\": ";
        out += e.attribute == 3 ? "true" : "false";
        out += "}";
    }
    out += d.entries.empty() ? "]}\n" : "\n]}\n";
    std::fputs(out.c_str(), stdout);
}

int RunLs(CommandContext& ctx) {
    ApplyModel(ctx);
    Directory d;
    bool ok = false;
    RunBusy(ctx, [&] { ok = ListCalculator(ctx, d); });
    if (ok) {
        if (ctx.options.json)
            PrintJson(ctx.s, d);
        else
            PrintTable(ctx.s, d);
        std::fflush(stdout);
    }
    // Entries left out as damaged (said): the table is not all the calculator holds.
    return ExitCodeFor(ctx, !ok || d.damagedEntries > 0);
}

const OptionSpec kLsOptions[] = {
    {"--json", false,
     [](CliOptions& o, const std::string&, std::string&) {
         o.json = true;
         return true;
     }},
    {"--model", true, SetModelOption},
};

} // namespace

extern const CommandInfo kLsCommand = {
    "ls",
    "ls [--json] [--model MODEL]",
    "List what the calculator holds, asked from the PC.",
    R"(Asks the calculator for its directory; it need not be on its link screen, only on its
home screen. Prints a table: folder (TI-89/92 family), name, type (the file extension its
variables get) and type code, size in bytes, attributes (locked, archived; on the TI-83 Plus
family an ARCHIVED column), with the TI-83 Plus family's names as the calculator shows them (L1,
Str1, [A]); Flash applications are listed with type 0x24. Then the number of variables and, on
the TI-83, TI-86 and TI-83 Plus family, the free memory (RAM). The TI-82 and TI-85 answer no requests:
use receive with the calculator's LINK menu instead. A calculator that does not answer within
4 s (or --timeout) ends the command with a message.

Options:
  --json          one JSON document on stdout instead of the table
  --model MODEL   the calculator on the cable (ti83, ti86, ti89, ti92, ti92p, ti83p,
                  ti84p, ti84pcse, ti89t, v200), when the settings' calc_type names
                  another

Example:
  quenbix-cli --device /dev/ttyUSB0 ls --model ti89
)",
    kLsOptions,
    0,
    0,
    true,
    RunLs,
};

} // namespace quenbix::cli
