// The virtual calculator: the calculator's end of the cable, for tests, the command-line tool
// and the desktop program. It plugs into the virtual line and advances on every port access
// of the PC side, in the same thread, with no sleeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/virtual_line.h"

namespace quenbix::vcalc {

enum class Model { Ti82, Ti83, Ti85, Ti86, Ti89, Ti92, Ti92Plus };

// "ti82", "ti83", "ti85", "ti86", "ti89", "ti92", "ti92p".
std::optional<Model> ParseModel(std::string_view text);
std::string ModelName(Model model);            // "ti85"
std::uint8_t MachineId(Model model);           // the ID in its packets: 0x85, 0x98, 0x88, 0x89 ...
std::uint8_t CalcTypeOf(Model model);          // the PC's model code: 5, 8, 9 ...
int ScreenBytes(Model model);                  // 768, 1024, 3840
bool IsTi89Family(Model model);

// A variable in the calculator's memory, as it travels: the variable header's data (the
// bytes of the CmdVar packet after its length word) and the data packet's data. A backup
// has several parts.
struct Variable {
    std::vector<std::uint8_t> header;             // variable-header packet data, exactly as sent
    std::vector<std::vector<std::uint8_t>> parts; // data packet data of each part
    // Decoded from the header, for look-ups and dumps.
    std::string folder;  // TI-89/92 family; empty on the TI-8x
    std::string name;    // the name bytes as sent (folder part removed)
    std::uint8_t type = 0;
};

enum class Fault {
    None,
    NeverAnswer,      // takes no part in any handshake
    StopMidByte,      // freezes in the middle of the next byte it moves
    OversizedLength,  // announces a data length larger than any buffer of the PC side
    UnsafeName,       // sends a variable named with '/', ".." and control bytes
    WrongChecksum,    // sends data packets with a wrong checksum
    Garbage,          // sends garbage bytes instead of its next packet
};

class VirtualCalculator : public LinePeer {
public:
    explicit VirtualCalculator(Model model);
    ~VirtualCalculator() override;

    std::uint8_t Step(std::uint8_t pcDriven) override;

    Model model() const;

    // Memory.
    std::vector<Variable>& Memory();
    // Adds the variables of a calculator file (as the PC would send them); the error names
    // the file when it cannot be read or does not suit this model.
    bool LoadFile(const std::string& path, std::string& error);
    // Writes every variable held into dir, one calculator file each, named as received
    // variables are named. Returns the paths written.
    std::vector<std::string> DumpTo(const std::string& dir, std::string& error);

    // Receiving from the PC: answer the next variable header with a refusal (CmdSkip) with
    // this rejection code (1 exit, 2 skip, 3 out of memory) instead of clear-to-send.
    void RefuseNext(std::uint8_t rejectionCode, int times = 1);

    // Sending to the PC, as from the link menu: these variables of memory in one
    // transmission (all when empty), then the end of transmission.
    void SendVariables(std::vector<std::size_t> indexes = {});
    // A backup in three parts; the parts are the variable's parts.
    void SendBackup(const Variable& backup);

    // The screen: ScreenBytes(model) bytes, a set bit a dark pixel.
    void SetScreen(std::vector<std::uint8_t> screen);

    void InjectFault(Fault fault);

    // What happened, for tests: every packet received from the PC and sent to it.
    struct Packet {
        bool fromPc = false;
        std::vector<std::uint8_t> bytes; // the whole packet as it went over the wire
    };
    const std::vector<Packet>& Log() const;
    bool Idle() const; // nothing queued and no handshake under way

private:
    struct Impl;
    Impl* impl_;
};

} // namespace quenbix::vcalc
