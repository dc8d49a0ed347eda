// SPDX-License-Identifier: GPL-3.0-or-later
// The state every link and transfer operation shares: the port selection and its two
// register addresses, the linking delay, the calculator type, the option flags, the stop
// flag, the buffers and the bookkeeping counters.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/models.h"

namespace quenbix {

class PortBackend;
class ByteCable;
class UsbPipe;
class Meter;
class ByteObserver;

// Every packet a 16-bit length can announce, with its length word and checksum: 65,539 bytes.
// (The 62,464 of old would keep a TI-89/92 variable of more than 62,454 bytes, which the
// calculators hold, from moving at all.)
constexpr std::size_t kTransferBufSize = 0xFFFF + 4;
constexpr std::size_t kHeaderBufSize = 255;
constexpr std::size_t kFolderBufSize = 10;
constexpr std::size_t kReplyBufSize = 100;
constexpr std::size_t kFileNameSize = 80;
constexpr std::size_t kTextBufSize = 255;

// Eight I/O base addresses, indexed by PortNum: four parallel, then four serial ports.
constexpr std::array<std::uint16_t, 8> PortTable = {0x378, 0x278, 0x3BC, 0x2BC,
                                                    0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kPortCount = static_cast<int>(PortTable.size());

// Model codes held in CalcType; the same value is the machine ID the PC puts in its packets.
// The table of models (link/models.h) holds every model's code; these name the first seven's.
enum : std::uint8_t {
    kTi82 = 2,
    kTi83 = 3,
    kTi85 = 5,
    kTi86 = 6,
    kTi89 = 8, // also the TI-92 Plus
    kTi92 = 9,
};

struct LinkState {
    LinkState();

    char FileName[kFileNameSize] = {};
    std::vector<std::uint8_t> TransferBuf; // kTransferBufSize bytes, obtained by the constructor
    std::vector<std::uint8_t> ImageBuf;    // the screen image while a screen shot runs
    std::uint8_t HeaderBuf[kHeaderBufSize] = {};
    char FolderBuf[kFolderBufSize] = {};
    std::uint8_t ReplyBuf[kReplyBufSize] = {};
    char Ti89Folder[kFolderBufSize] = "main";
    int FileHandle = -1;
    std::int16_t PartNo = 0;
    std::int16_t PartCount = 1;
    std::int16_t PortNum = 0;
    std::uint16_t Checksum = 0;
    std::uint16_t Speed = 500;
    std::uint16_t DataLen = 0;
    std::int32_t FileLen = 0;
    std::int32_t ByteCount = 0;
    std::int16_t Transferring = 0;
    std::int16_t ClickSend = 0;
    std::int16_t InvertLines = 0;
    std::int16_t Ti86Backup = 0;
    std::int16_t Ti89ClipSS = 0;
    std::int16_t Ti89SendFold = 0;
    std::int16_t Ti89MenuOnly = 0;
    std::int16_t Ti89Save92 = 0;
    std::int16_t Ti89ToFold = 0;
    // Variables sent go to the calculator's archive (the TI-83 Plus family's flag 0x80).
    std::int16_t SendToArchive = 0;
    // The last file sent was a Flash application, which ends with its own end of transmission.
    std::int16_t SentFlash = 0;
    // The rejection code of the last variable header the calculator refused; 0 none.
    std::uint8_t LastRefusal = 0;
    // When the event queue was last emptied by CheckAbort.
    std::chrono::steady_clock::time_point PumpMsg{};
    // The file being received into: any path the system takes (the desktop program's save
    // prompts held 99 characters).
    std::string SaveName;
    std::uint16_t OutPort = 0;
    std::uint16_t InPort = 0;
    std::uint8_t CalcType = kTi85;
    // The model and its family, kept beside CalcType (which several models share: 8 is the
    // TI-89, TI-92 Plus, TI-89 Titanium and Voyage 200) by SetCalcModel, SetCalcType and
    // AdoptMachineId. Code that depends on the family reads CalcFamily, never CalcType.
    Model CalcModel = Model::Ti85;
    Family CalcFamily = Family::Ti8x;
    char TextBuf[kTextBufSize] = {};
    Meter* MeterCtl = nullptr;

    // What PortOut and PortIn reach: chosen when the cable is selected. Not owned.
    PortBackend* Port = nullptr;
    // A byte cable, when the chosen cable moves whole bytes; null for a line cable. Not owned.
    ByteCable* Bytes = nullptr;
    // A direct USB link (the calculator's own USB port), when the chosen cable is one; the
    // requests then speak its protocol. Not owned.
    UsbPipe* Usb = nullptr;
    // Sees every byte moved whole, for packet tracing. Not owned; may be null.
    ByteObserver* Observer = nullptr;
    // A stop asked for from outside the event queue (a signal handler, another thread): every
    // wait tests it, also one that does not loop. Not owned; may be null.
    const std::atomic<bool>* StopRequest = nullptr;
    // Becomes readable when StopRequest is raised (a self-pipe the signal handler writes), or
    // -1: the waits that sleep in the kernel watch it too, so that a stop that comes just
    // before such a wait begins still ends it at once.
    int StopFd = -1;
    // Waits since CheckAbort last ran: a wait that does not loop still pumps the events now
    // and then, without reading the clock on every wait.
    std::uint32_t WaitsSinceCheck = 0;
    // Waits ended by the lines reaching the state awaited, and bytes moved on a byte cable:
    // a watch that sees this stand still knows the cable has been silent.
    std::uint32_t LineEvents = 0;
};

// Derives OutPort and InPort from PortNum and releases both lines on the new port.
// A PortNum outside the table selects port 0 (and is set to 0) so that nothing ever
// indexes outside PortTable.
void SelectPort(LinkState& s);

// True when PortNum names a parallel port (the first four table entries).
bool IsParallelPort(int portNum);

// The model label for a CalcType: TI82, TI85, "TI89,TI92+", "TI92", "TI83+", "TIxx" and so on.
const char* CalcTypeLabel(std::uint8_t calcType, char (&buf)[16]);
// The label of the model LinkState holds: "TI84+", "V200", or CalcTypeLabel when CalcType
// is a code no model has.
const char* ModelLabel(const LinkState& s, char (&buf)[16]);

// Whether CalcModel stands for CalcType; false after a machine ID no model has (the code alone
// then says what is known).
inline bool ModelHasCode(const LinkState& s);

// TI-89/92 family files are written with the TI-92 Plus signature for a Voyage 200 (whose files
// are TI-92 Plus files) and when the Save as TI-92+ option asks for it.
inline bool SavesAsTi92Plus(const LinkState& s);

// Sets CalcModel, its family and its CalcType.
void SetCalcModel(LinkState& s, Model model);
// Sets CalcType; the model stays when it has that code, else becomes the code's first model
// (8: TI-89). A code no model has leaves the model and family as they were.
void SetCalcType(LinkState& s, std::uint8_t calcType);
// Takes the model from a machine ID a calculator sent: the model stays when it sends that ID
// (a TI-89 Titanium chosen stays one when 0x98 comes), else becomes the ID's first model.
// An unknown ID sets CalcType as NormaliseMachineId turns it.
void AdoptMachineId(LinkState& s, std::uint8_t calcId);

// Stop: what button 2 does while a transfer runs. Clears Transferring and releases both lines.
void StopTransfer(LinkState& s);

inline bool ModelHasCode(const LinkState& s) {
    return SpecOf(s.CalcModel).calcType == s.CalcType;
}

inline bool SavesAsTi92Plus(const LinkState& s) {
    return s.Ti89Save92 != 0 || s.CalcModel == Model::Voyage200;
}

} // namespace quenbix
