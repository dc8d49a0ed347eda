// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator: the calculator's end of the cable, for tests, the command-line tool
// and the desktop program. It plugs into the virtual line and advances on every port access
// of the PC side, in the same thread, with no sleeps.
//
// On its own it sits on its receive screen: it takes the variables the PC sends, ends of
// transmission and screen requests, at any time. SendVariables or SendBackup starts a
// transmission of its own, as the user would from the link menu; the PC's receive commands
// then simply read it. So a program calls SendVariables just before it runs Receive or Receive
// Group, and not before Send or Screen Shot: a PC that sends while the calculator sends finds
// it busy, as a real one would be, until the calculator's time-out drops its transmission.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cables/virtual_line.h"
#include "link/models.h"
#include "vcalc/calc_clock.h"

namespace quenbix::vcalc {

class SilentLink;

// The models come from the core table (link/models.h); the virtual calculator plays those
// Plays accepts.
using Model = quenbix::Model;

// True for the models the virtual calculator can play.
bool Plays(Model model);
// "ti82", "ti83", "ti85", "ti86", "ti89", "ti92", "ti92p"; also "TI-85", "ti92+". Only models
// it plays.
std::optional<Model> ParseModel(std::string_view text);
std::string ModelName(Model model);   // "ti85"
std::uint8_t MachineId(Model model);  // the ID in its packets: 0x85, 0x98, 0x88, 0x89 ...
std::uint8_t CalcTypeOf(Model model); // the PC's model code: 5, 8, 9 ...
int ScreenBytes(Model model);         // 768, 1024, 3840
bool IsTi89Family(Model model);
// "ti82, ti83, ti85, ti86, ti89, ti92, ti92p, ...", the models it plays, for usage texts.
std::string ModelNames();

// The operating system it plays for a model: its version, and for the TI-83 Plus family the
// highest variable version byte that OS reads and whether it has the clock (version bit 0x20).
struct OsLevel {
    int major = 0;
    int minor = 0;
    std::uint8_t level = 0;
    bool clock = false;
};
OsLevel EmulatedOs(Model model);
// Whether that OS takes a variable of this version byte (an OS refuses a newer variable).
bool TakesVersion(Model model, std::uint8_t version);

constexpr std::uint8_t kTypeFlashApp = 0x24; // a Flash application
constexpr std::uint8_t kTypeFlashOs = 0x23;  // an operating system: never taken from the link

// A variable in the calculator's memory, as it travels: the variable header's data (the
// bytes of the CmdVar packet after its length word) and the data packet's data. A backup
// has several parts.
struct Variable {
    std::vector<std::uint8_t> header;             // variable-header packet data, exactly as sent
    std::vector<std::vector<std::uint8_t>> parts; // data packet data of each part
    // Decoded from the header, for look-ups and dumps.
    std::string folder; // TI-89/92 family ("main" when the header names none); empty on the TI-8x
    std::string name;   // the name bytes as sent (folder part removed)
    std::uint8_t type = 0;
    bool backup = false; // a backup: it travels in its parts
    // 0 none, 1 locked, 3 archived (as a TI-89/92 listing gives it; TI-83 Plus family: 3 when
    // the flag byte of its header says archived).
    std::uint8_t attribute = 0;
};

// The variable-header data each model puts in its CmdVar packets:
// TI-82/83: size(2) type name[8] padded with zeros; TI-85: size(2) type namelen name;
// TI-86: size(2) type namelen name[8] padded with spaces; TI-89/92: size(4) type namelen name 0.
// On the TI-89/92 family name is the full name, "folder\name" or the name alone.
std::vector<std::uint8_t> BuildVarHeader(Model model, std::uint32_t size, std::uint8_t type,
                                         std::string_view name);
// A Flash application is held as a Variable of type kTypeFlashApp whose header is the one its
// listing entry gives and whose parts are its bytes: on the TI-83 Plus family one part per 16 KB
// page (the page's bytes from 0x4000 on), on the TI-89/92 family the whole image in one part.

// The name a TI-83 Plus family application's own header gives (field 80 4n, in its first 128
// bytes), as the calculator knows it; empty when it has none.
std::string AppNameInHeader(const std::vector<std::uint8_t>& image);

// The application as memory holds it, its header the listing entry's (TI-83 Plus family: size
// up to 0xFFFF, flag 0x80).
Variable FlashAppVariable(Model model, std::string name,
                          std::vector<std::vector<std::uint8_t>> parts);

// A variable with its name, folder, type and backup flag decoded from its header; a header
// too short for its fields gives what it holds.
Variable DecodeVariable(Model model, std::vector<std::uint8_t> header,
                        std::vector<std::vector<std::uint8_t>> parts);

enum class Fault {
    None,
    NeverAnswer,     // takes no part in any handshake
    StopMidByte,     // freezes after four bits of the next byte it moves
    OversizedLength, // the next variable header it sends is 300 bytes long (HeaderBuf holds 255)
    UnsafeName,      // sends its next variable named with '/', ".." and a control byte
    WrongChecksum,   // sends every data packet (CmdData) with a wrong checksum
    Garbage,         // sends garbage bytes (as many) instead of its next packet
    OversizedData,   // the next data packet it sends carries 0xFFFF bytes, the most a length
                     // field can announce (more than a TI-8x file's data section holds)
    EndlessListing,  // answers a listing request for ever: the TI-89/92 family with CONT and
                     // empty data packets, the TI-83 and TI-86 with damaged entries
    NoIdList,        // has no ID list: refuses the request for its ID (IdFault::NoIdList)
    UnsafeId,        // an ID of '/', ".." and control bytes (IdFault::UnsafeId)
    OversizedId,     // an ID of 300 bytes (IdFault::OversizedId)
};

class VirtualCalculator : public LinePeer {
  public:
    // Its link time-out, in real time as a calculator's: two seconds without a line change in
    // the middle of an exchange.
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    explicit VirtualCalculator(Model model);
    ~VirtualCalculator() override;
    VirtualCalculator(const VirtualCalculator&) = delete;
    VirtualCalculator& operator=(const VirtualCalculator&) = delete;

    std::uint8_t Step(std::uint8_t pcDriven) override;
    // Sleeps (on its clock) while it stays as it is: until its time-out at the latest, or
    // for max when nothing of its own is under way.
    bool WaitForChange(std::uint8_t pcDriven, std::chrono::microseconds max, int stopFd) override;

    Model model() const;

    // Memory. A variable received from the PC replaces the one of the same folder and name.
    std::vector<Variable>& Memory();
    // Adds the variables of a calculator file (as the PC would send them); the error names
    // the file when it cannot be read or does not suit this model.
    bool LoadFile(const std::string& path, std::string& error);
    // Writes every variable held into dir, one calculator file each, named as received
    // variables are named (made safe for the file system; a second variable of the same file
    // name gets "-2", "-3" ... before its extension). Returns the paths written; error tells of
    // variables that could not be written.
    std::vector<std::string> DumpTo(const std::string& dir, std::string& error);

    // Receiving from the PC: answer the next variable header with a refusal (CmdSkip) with
    // this rejection code (1 exit, 2 skip, 3 out of memory) instead of clear-to-send.
    void RefuseNext(std::uint8_t rejectionCode, int times = 1);
    // Data bytes of a refusal: 1 (the code alone), or more (the code, then zeros), as the
    // TI-89/92 family may send.
    void SetRefusalLength(int bytes);

    // Sending to the PC, as from the link menu: these variables of memory in one
    // transmission (all when empty), then the end of transmission. A backup among them is
    // sent in its parts and ends the transmission without an end of transmission, as the
    // calculator does. With nothing to send the transmission is the end of transmission alone.
    // It starts at once (as soon as no exchange is under way).
    void SendVariables(std::vector<std::size_t> indexes = {});
    // A backup in three parts; the parts are the variable's parts (a TI-89/92 backup held in
    // one block, as a file holds it, is cut into three).
    void SendBackup(const Variable& backup);
    // True while a transmission of its own is queued or under way.
    bool Transmitting() const;

    // The screen: ScreenBytes(model) bytes, a set bit a dark pixel (a shorter or longer
    // image is padded with zeros or cut). It starts with a frame around the display.
    void SetScreen(std::vector<std::uint8_t> screen);
    const std::vector<std::uint8_t>& Screen() const;

    // The length field of its acknowledges; the TI-89/92 family sends a non-zero one
    // (0x1000) by default, the PC must go by the command byte.
    void SetAckLength(std::uint16_t length);
    // Whether it acknowledges an end of transmission on its home screen (true by default; the
    // TI-83 Plus family's notes show none after a silent send).
    void SetEotAcknowledge(bool acknowledge);
    // Time without a line change after which it gives up an exchange under way and goes back
    // to idle; 0 never.
    void SetTimeout(std::chrono::milliseconds timeout);
    // The clock its time-out runs on (not owned): RealClock() unless a test sets one.
    void SetClock(CalcClock& clock);
    // Accesses it lets pass before each reaction on the lines, as a slower calculator would.
    void SetLatency(unsigned accesses);

    // Its answers to the requests the PC starts (listings, variable and backup requests,
    // requests to send, ready check, version), and their settings.
    SilentLink& Silent();

    // One fault at a time; Fault::None clears it. The "next" faults clear themselves once done.
    void InjectFault(Fault fault);
    // The cable cut after it has sent this many more bytes: from the byte after them on it
    // sends nothing, takes nothing and leaves both lines released, as a pulled plug would.
    void CutAfter(std::size_t bytes);

    // What happened, for tests: every packet received from the PC and sent to it.
    struct Packet {
        bool fromPc = false;
        std::vector<std::uint8_t> bytes; // the whole packet as it went over the wire
    };
    const std::vector<Packet>& Log() const;
    void ClearLog();
    bool Idle() const; // nothing queued and no handshake under way

    // Packets from the PC that broke the protocol: a wrong checksum, a machine ID that is
    // not this model's, a packet that does not fit the exchange. Each has a line of text.
    const std::vector<std::string>& ProtocolErrors() const;
    // The PC has gone: a variable being received is stored when all its data came, and
    // otherwise recorded among the protocol errors.
    void EndSession();
    // Exchanges given up for lack of an answer.
    int TimeOuts() const;

  private:
    struct Impl;
    Impl* impl_;
};

} // namespace quenbix::vcalc
