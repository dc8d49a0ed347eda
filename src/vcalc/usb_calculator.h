// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator on its own USB port: the calculator's end of the direct USB protocol,
// in process. It is the UsbPipe the PC's side talks to: each bulk OUT transfer the PC sends is
// framed by the same raw and virtual packet code the PC uses, and its answers wait as bulk IN
// transfers for the PC's reads, each raw packet sent only after the PC acknowledged the one
// before. Deterministic: it advances only on the PC's transfers.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dusb/raw_packet.h"
#include "dusb/usb_models.h"
#include "dusb/variable_packets.h"
#include "dusb/virtual_packet.h"
#include "link/usb_pipe.h"
#include "vcalc/calc_ids.h"

namespace quenbix::vcalc {

// A variable as the calculator holds it.
struct UsbVariable {
    std::string folder; // TI-89 Titanium ("main" when none was given); empty otherwise
    std::string name;   // the name bytes
    std::uint8_t type = 0;
    bool archived = false;
    std::uint8_t version = 0;
    std::vector<std::uint8_t> data; // the contents, as the variable contents packet holds them
};

enum class UsbFault {
    None,
    NeverAnswer,     // takes every transfer and answers nothing
    SmallBuffer,     // allocates a buffer of 64 bytes, whatever the PC offers
    ErrorCode,       // answers the next command after the mode with error 0022
    OversizedPacket, // sends its next raw data packet with more bytes than agreed
    Unplug,          // unplugged after a number of bulk transfers (SetUnplugAfter)
    DelayForever,    // answers every command with delays and nothing else
};

class UsbCalculator : public UsbPipe {
  public:
    explicit UsbCalculator(dusb::UsbModel model);

    const dusb::UsbModelSpec& spec() const { return spec_; }
    std::vector<UsbVariable>& Memory() { return memory_; }
    // The screen as the calculator sends it (1 bit or RGB 565 a pixel).
    std::vector<std::uint8_t>& Screen() { return screen_; }

    // Adds the variables of a calculator file of its family; false with the reason.
    bool LoadFile(const std::string& path, std::string& error);
    // Writes every variable it holds into dir, one file each as the PC's get names them.
    std::vector<std::string> DumpTo(const std::string& dir, std::string& error);

    void InjectFault(UsbFault fault) { fault_ = fault; }
    // Its ID, in the form of its model's ID list on the link port (DefaultCalculatorId), told as
    // the parameter 0003; what a fault puts in its place.
    void SetCalculatorId(std::vector<std::uint8_t> id) { id_ = std::move(id); }
    void SetIdFault(IdFault fault) { idFault_ = fault; }
    // Unplug after this many bulk transfers, both ways counted.
    void SetUnplugAfter(long transfers) {
        fault_ = UsbFault::Unplug;
        unplugAfter_ = transfers;
    }
    // Refuses the next request to send with this error code (000C out of memory ...).
    void RefuseNext(std::uint16_t code) { refuseNext_ = code; }
    // Cuts every raw packet it sends the TI-89 Titanium's way: its header alone, then pieces
    // of at most 256 bytes (on by default for the Titanium).
    void SetCutFrames(bool cut) { cutFrames_ = cut; }

    PipeResult Send(const std::uint8_t* data, std::size_t count,
                    std::chrono::milliseconds timeout) override;
    PipeResult Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                       std::chrono::milliseconds timeout) override;
    std::string FailureText() const override;
    bool Gone() const override { return unplugged_; }
    std::string Name() const override { return std::string("virtual-usb:") + spec_.name; }
    std::uint64_t Transfers() const override { return transfers_; }

    // Raw packets it has sent and received, for tests of what went over.
    std::uint64_t framesIn() const { return framesIn_; }

  private:
    bool CountTransfer();
    void TakeRaw(const dusb::RawPacket& p);
    void Handle(const dusb::VirtualPacket& p);
    void Queue(dusb::VirtualType type, std::vector<std::uint8_t> data);
    void SendNextFrame();
    void Error(std::uint16_t code);
    void AnswerParameters(const std::vector<std::uint8_t>& body);
    void AnswerListing(const std::vector<std::uint8_t>& body);
    void AnswerVariableRequest(const std::vector<std::uint8_t>& body);
    void AnswerRequestToSend(const std::vector<std::uint8_t>& body);
    void AnswerContents(const std::vector<std::uint8_t>& body);
    void AnswerDelete(const std::vector<std::uint8_t>& body);
    UsbVariable* Find(const dusb::VarName& name);
    std::vector<dusb::Attribute> AttributesOf(const UsbVariable& v,
                                              const std::vector<std::uint16_t>& ids) const;
    std::uint64_t FreeRam() const;

    const dusb::UsbModelSpec& spec_;
    std::vector<UsbVariable> memory_;
    std::vector<std::uint8_t> screen_;
    std::vector<std::uint8_t> id_;
    IdFault idFault_ = IdFault::None;
    UsbFault fault_ = UsbFault::None;
    long unplugAfter_ = -1;
    bool unplugged_ = false;
    std::uint16_t refuseNext_ = 0;
    bool cutFrames_ = false;
    bool errorSent_ = false;
    bool delaying_ = false; // a command is being answered with delays alone

    dusb::RawFramer framer_;
    dusb::VirtualAssembler assembler_{1u << 24};
    std::uint32_t buffer_ = 0; // agreed; 0 before the PC asked
    bool normalMode_ = false;
    std::deque<std::vector<std::uint8_t>> frames_; // raw packets waiting to be sent, in order
    bool awaitingAck_ = false;
    std::deque<std::vector<std::uint8_t>> in_; // bulk IN transfers ready for the PC
    bool receiving_ = false;                   // a request to send was accepted
    UsbVariable incoming_;
    std::uint64_t transfers_ = 0;
    std::uint64_t framesIn_ = 0;
    bool broken_ = false; // the PC broke the protocol: it answers nothing more
};

} // namespace quenbix::vcalc
