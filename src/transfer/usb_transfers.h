// SPDX-License-Identifier: GPL-3.0-or-later
// The transfers over direct USB, in the same shapes as the link port's requests: the listing
// as a Directory, a variable fetched into the same "**TI83F*" or "**TI89**" file the link port
// writes (named, checked and written the same way), a file sent, a variable deleted, the
// screen. Each reports a failure to the host as the link-port requests do.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dusb/requests.h"
#include "dusb/usb_models.h"
#include "files/naming.h"
#include "link/models.h"
#include "transfer/directory.h"
#include "transfer/requests.h"

namespace quenbix {

class UsbPipe;

// A variable as it goes over USB, with its archived flag.
struct UsbVariableData {
    dusb::UsbEntry entry;
    bool archived = false;
    std::vector<std::uint8_t> data; // the contents packet's bytes
};
// The variables of a "**TI83F*" file (TI-84 Plus family) or "**TI89**" file (TI-89 Titanium):
// the contents as they go over USB (TI-89 Titanium: the data block less its 4 leading bytes
// and checksum). False with the reason when the file does not suit the model.
bool ReadUsbVariables(const dusb::UsbModelSpec& spec, const std::string& path,
                      std::vector<UsbVariableData>& out, std::string& error);
// The file a variable goes into, as the link port's receive writes it, and its formed name.
bool BuildUsbVariableFile(const dusb::UsbModelSpec& spec, const UsbVariableData& v,
                          std::vector<std::uint8_t>& bytes, files::ReceivedName& formed,
                          std::string& error);

// A calculator on its own USB port, and how long a request waits for it.
struct UsbTarget {
    UsbPipe* pipe = nullptr;
    const dusb::UsbModelSpec* spec = nullptr; // null when the model is not known
    std::chrono::milliseconds answerWait{4000};
};

// The link state's USB link and model (CalcModel).
UsbTarget UsbTargetOf(const LinkState& s, std::chrono::milliseconds answerWait);
// The model a USB model is in the model table, and back (none for a model without a USB port).
Model ModelOf(dusb::UsbModel model);
std::optional<dusb::UsbModel> UsbModelOf(Model model);
// "Quenbix does not know which calculator is on the USB cable ...": the fix.
std::string UsbModelUnknownText();

// The result of a USB request whose conversation failed, with the session's message shown.
// Codes for a name the calculator does not hold are NotFound, other codes Refused.
RequestResult UsbRequestEnded(LinkHost& host, const dusb::Session& session);

// Asks the calculator its model, OS and memory; target.spec is set from the answer (left as
// it is when the answer names no model Quenbix knows).
RequestResult UsbIdentify(LinkState& s, LinkHost& host, UsbTarget& target, dusb::UsbCalcInfo& out);

// The variables, as the link port's listing gives them (attribute 3 = archived); the
// calculator's own type code and version in each entry's header (4 bytes type code, version).
RequestResult UsbList(LinkState& s, LinkHost& host, const UsbTarget& target, Directory& out);

// Fetches one listed variable into a file of its own in the current directory, named as the
// link port's receive names it; the overwrite question as there. The file is written only
// when the whole variable arrived.
RequestResult UsbFetchToFile(LinkState& s, LinkHost& host, const UsbTarget& target,
                             const DirEntry& entry);

// Sends every variable of a "**TI83F*" or "**TI89**" file, to RAM or to the archive.
RequestResult UsbSendFile(LinkState& s, LinkHost& host, const UsbTarget& target,
                          const std::string& path, bool archive);

RequestResult UsbDelete(LinkState& s, LinkHost& host, const UsbTarget& target,
                        const DirEntry& entry);

RequestResult UsbScreenShot(LinkState& s, LinkHost& host, const UsbTarget& target,
                            dusb::UsbScreen& out);

// The link port's requests over the link state's USB link (ListDirectory, RequestVariable,
// SendSilent take this road when s.Usb is set); the model unknown is said and Unsupported.
RequestResult UsbListDirectory(LinkState& s, LinkHost& host, Directory& out,
                               const RequestOptions& options);
RequestResult UsbRequestVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                                 const RequestOptions& options);
RequestResult UsbSendSilent(LinkState& s, LinkHost& host, const std::string& path,
                            const RequestOptions& options);
RequestResult UsbDeleteVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                                const RequestOptions& options);

} // namespace quenbix
