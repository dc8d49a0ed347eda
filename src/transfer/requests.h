// SPDX-License-Identifier: GPL-3.0-or-later
// The requests the PC starts (silent linking): the calculator answers without a button press.
// A variable fetched by name, a backup, a file sent without the receive screen, the ready check
// and the version. Every wait on an answer is bounded; a request nobody answers ends with a
// message that says what was asked and what to check.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/models.h"

namespace quenbix {

struct LinkState;
class LinkHost;
class AnswerWait;

enum class RequestResult {
    Done,
    Unsupported, // the model does not answer such a request (a message says what it has)
    NotFound,    // no such variable
    Refused,     // the calculator refused (out of memory, locked or archived)
    NoAnswer,    // nothing came within the bounded wait
    Failed,      // a damaged or unexpected answer, or a file that could not be written
    Stopped,     // the user stopped
};

struct RequestOptions {
    // How long the calculator may stay silent before a request is given up.
    std::chrono::milliseconds answerWait{4000};
    // The most the whole request may take, however its bytes trickle in; 0 for no bound but
    // answerWait's. Only the calculator ID request takes it (a question on the side, which must
    // never hold up the transfer it comes before).
    std::chrono::milliseconds wholeWait{0};
    // The most a listing may bring, counting every packet of it and every entry (damaged
    // ones too): more than any of these calculators holds. A listing that runs on past it is
    // given up, so that a calculator that keeps sending never keeps the PC listing.
    std::size_t listingLimit = 65536;
};

// "TI-83" and so on, for CalcType.
std::string ModelTitle(std::uint8_t calcType);
// The model LinkState holds: its code's title for the code's first model (the TI-89 as
// "TI-89/TI-92 Plus", as the code alone cannot tell them), its own for the others ("TI-84
// Plus", "Voyage 200").
std::string ModelTitle(const LinkState& s);

// Whether the model takes requests from the PC: the TI-83, TI-86 and the TI-89/92 family do;
// the TI-82 and TI-85 do not. For those, the message says so and offers the manual transfers.
bool SupportsRequests(std::uint8_t calcType);
std::string NoRequestsText(std::uint8_t calcType, const std::string& what);

constexpr std::uint8_t kAttributeArchived = 3;
constexpr std::uint8_t kTypeApp = 0x24; // a Flash application, in listings of both families

// One variable as a listing gives it.
struct DirEntry {
    std::string folder; // TI-89/92 family; empty on the TI-8x
    std::string name;   // the name bytes as the calculator gives them
    std::uint8_t type = 0;
    std::uint8_t attribute = 0;       // 1 locked, 3 archived (kAttributeArchived)
    std::uint32_t size = 0;           // the data size the calculator gives
    std::vector<std::uint8_t> header; // TI-8x: the variable header as listed
    std::uint8_t version = 0;         // TI-83 Plus family: the header's version byte
    // "main\\prog" on the TI-89/92 family, the name on the TI-8x.
    std::string FullName() const { return folder.empty() ? name : folder + "\\" + name; }
};

// Fetches one variable into a file of its own, named, checked and written exactly as Receive
// does it (the same overwrite question, the same safe names).
RequestResult RequestVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                              const RequestOptions& options = {});

// One variable fetched into memory, for a group file.
struct FetchedVar {
    std::string folder;                           // the folder it was asked for (TI-89/92)
    std::vector<std::uint8_t> header;             // the variable-header data as sent
    std::vector<std::vector<std::uint8_t>> parts; // its data packet's data
    std::uint8_t attribute = 0; // as the listing gave it (TI-89/92: kept in the group file)
};
RequestResult FetchVariable(LinkState& s, LinkHost& host, const DirEntry& entry, FetchedVar& out,
                            const RequestOptions& options = {});
// Writes fetched variables into one group file (the group extension appended when the path
// holds no '.'); an existing file is replaced only after a Yes. Returns the path written, empty
// when nothing was written (a message says why).
std::string WriteFetchedGroup(LinkState& s, LinkHost& host, const std::string& path,
                              const std::vector<FetchedVar>& vars);

// Whether the model deletes a variable the PC names: the TI-83 Plus family does (DEL with the
// variable's 11-byte header, answered by two acknowledges), and every calculator on its own USB
// port; for the others the notes give no such request.
bool SupportsDelete(const LinkState& s);
// Deletes the variable from the calculator. NotFound when it holds no such variable (a message
// says so), Unsupported for a model without the request.
RequestResult DeleteVariable(LinkState& s, LinkHost& host, const DirEntry& entry,
                             const RequestOptions& options = {});

// Asks for a backup and saves it as Receive saves a backup. Only the TI-83 sends one on request;
// the TI-89/92 family's backup is its variables (see the command-line tool's backup command).
RequestResult RequestBackup(LinkState& s, LinkHost& host, const RequestOptions& options = {});

// Sends the file with requests to send in place of variable headers, so that the calculator
// need not wait on its receive screen; then the end of transmission.
RequestResult SendSilent(LinkState& s, LinkHost& host, const std::string& path,
                         const RequestOptions& options = {});

// The ready check of the TI-89/92 family: which model answered, and whether it is ready.
struct ReadyInfo {
    std::uint8_t machineId = 0; // 0x98 TI-89, 0x88 TI-92 Plus, 0x89 TI-92
    bool ready = false;
};
RequestResult ReadyCheck(LinkState& s, LinkHost& host, ReadyInfo& out,
                         const RequestOptions& options = {});

struct CalcVersion {
    std::uint8_t machineId = 0; // of the answer: 0x73 TI-83 Plus family, 0x98, 0x88
    int osMajor = 0, osMinor = 0;
    int bootMajor = 0, bootMinor = 0;
    bool batteryLow = false;
    int hardwareRevision = 0; // TI-89/92 family: 0 for the first hardware
    // TI-89/92 family: 1 TI-92 Plus, 3 TI-89, 8 V200, 9 Titanium. TI-83 Plus family: 0 83 Plus,
    // 1 83 Plus SE, 2 84 Plus, 3 84 Plus SE.
    int hardwareId = 0;
    // "OS 2.09, boot code 1.07, hardware 2, batteries good" (no hardware on the 83 Plus family).
    std::string Text() const;
};
// The model a version answer names (an OS 4 on the TI-83 Plus family is the C SE); none when
// its hardware byte is one the table does not know. silverEdition tells the SE of a pair.
std::optional<Model> ModelFromVersion(const CalcVersion& v, bool* silverEdition = nullptr);
// "TI-84 Plus Silver Edition", or "unknown model of the TI-83 Plus family".
std::string VersionModelText(const CalcVersion& v);
RequestResult RequestVersion(LinkState& s, LinkHost& host, CalcVersion& out,
                             const RequestOptions& options = {});

// Shared by the requests and the listing.
namespace request_detail {
// The request's data as a packet with its checksum.
void SendRequestPacket(LinkState& s, LinkHost& host, std::uint8_t command,
                       const std::vector<std::uint8_t>& data);
// Sends the request (CmdReq with data) and reads the calculator's first answer into HeaderBuf,
// sending the request again while the calculator finds it damaged (ERR), at most 4 times in
// all. False as ReadHeader is false, or when every send was found damaged (said; given up).
bool SendRequest(LinkState& s, AnswerWait& wait, const std::vector<std::uint8_t>& data,
                 const std::string& what);
// Reads the 4-byte packet header into HeaderBuf; false when the wait ended (stop or no answer)
// or the packet came from another model than the one chosen (refused with a message: the
// model chosen holds for the whole request).
bool ReadHeader(LinkState& s, AnswerWait& wait);
// Reads the data of the packet whose header stands in HeaderBuf, with its checksum checked.
bool ReadData(LinkState& s, LinkHost& host, std::vector<std::uint8_t>& data);
// The result after a wait ended, with the message for no answer ("the directory listing"):
// Failed when the request was given up with a message.
RequestResult Ended(LinkState& s, LinkHost& host, const AnswerWait& wait, const std::string& what);
// Reports an answer that does not fit the request, naming what came.
RequestResult Unexpected(LinkState& s, LinkHost& host, const std::string& what);
std::string Hex(std::uint8_t b);
// Says an error in the host's message box.
void ShowError(LinkHost& host, const std::string& text);
} // namespace request_detail

} // namespace quenbix
