// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual calculator's answers to the requests the PC starts (silent linking): directory
// listings, variable and backup requests, requests to send, the ready check and the version
// request, each as the model answers it, errors included.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "vcalc/calc_ids.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::vcalc {

// What the calculator lends the answers: its packets, its own transmission of a variable, its
// memory.
class SilentPeer {
  public:
    virtual ~SilentPeer() = default;
    virtual void Send(std::uint8_t cmd, const std::vector<std::uint8_t>* data) = 0;
    // Sends the variable as from the link menu: header, the data once cleared, then an end of
    // transmission when eotAfter (the TI-89/92 family does; the TI-8x family does not).
    virtual void SendVariableNow(const Variable& v, bool eotAfter) = 0;
    virtual std::vector<Variable>& Memory() = 0;
};

// What a TI-89/92 calculator answers to a request for a variable it does not hold.
enum class MissingAnswer { Rejection, Silence };

// Whether the model answers requests at all (the TI-82 and TI-85 do not).
bool HasSilentLink(Model model);

// The free memory a listing reports: the model's capacity less the data it holds.
std::uint32_t FreeMemory(Model model, const std::vector<Variable>& memory, std::uint32_t capacity);
// Whether a variable of size bytes fits the RAM left, counting the room the variable of the
// same name gives up when replaced. One rule for what comes from the receive screen and from a
// request to send, so that the memory is counted one way.
bool FitsInRam(Model model, const std::vector<Variable>& memory, std::uint32_t capacity,
               const Variable& incoming, std::uint32_t size);
// The variable's data size as a listing gives it (TI-89/92: without the four leading bytes).
std::uint32_t ListedSize(Model model, const Variable& v);

class SilentLink {
  public:
    explicit SilentLink(Model model);

    // A packet from the PC while the calculator is on its home screen or in a listing. True
    // when it was a request (or the next step of one) and has been answered.
    bool Handle(const std::vector<std::uint8_t>& packet, SilentPeer& peer);
    // In the middle of a listing or a version answer.
    bool Busy() const { return !script_.empty(); }
    // Gives up what is under way (the calculator's link time-out).
    void Reset() {
        script_.clear();
        loop_.clear();
    }
    // A listing that never ends: after its start, the same round again and again (TI-89/92:
    // CONT and an empty data packet; TI-83/86: an entry too short to be one).
    void SetEndlessListing(bool endless) { endless_ = endless; }

    void SetMemoryCapacity(std::uint32_t bytes) { capacity_ = bytes; }
    std::uint32_t MemoryCapacity() const { return capacity_; }
    void SetMissingAnswer(MissingAnswer answer) { missing_ = answer; }
    void SetBatteryLow(bool low) { batteryLow_ = low; }
    // Its ID list (DefaultCalculatorId's form); DefaultCalculatorId(model, 0) from the start.
    void SetCalculatorId(std::vector<std::uint8_t> id) { id_ = std::move(id); }
    const std::vector<std::uint8_t>& CalculatorId() const { return id_; }
    void SetIdFault(IdFault fault) { idFault_ = fault; }
    // Requests answered, for tests: the command byte of each.
    const std::vector<std::uint8_t>& Answered() const { return answered_; }

  private:
    // One step of an answer: a packet the calculator sends, or one it waits for.
    struct Step {
        bool await = false;
        std::uint8_t cmd = 0;
        bool withData = false;
        std::vector<std::uint8_t> data;
    };
    void Queue(std::uint8_t cmd) { script_.push_back({false, cmd, false, {}}); }
    void QueueData(std::uint8_t cmd, std::vector<std::uint8_t> data) {
        script_.push_back({false, cmd, true, std::move(data)});
    }
    void Await(std::uint8_t cmd) { script_.push_back({true, cmd, false, {}}); }
    void Run(SilentPeer& peer);
    void Delete(const std::vector<std::uint8_t>& data, SilentPeer& peer);
    // Starts playing the steps queued from first on again and again.
    void LoopFrom(std::size_t first);
    void ContinueForEver(SilentPeer& peer);

    void Request(const std::vector<std::uint8_t>& data, SilentPeer& peer);
    bool RequestToSend(const std::vector<std::uint8_t>& data, SilentPeer& peer);
    void ListTi8x(SilentPeer& peer);
    void SendListing(std::vector<std::uint8_t> entries, SilentPeer& peer);
    void ListFolders(SilentPeer& peer);
    void ListFolder(const std::string& folder, SilentPeer& peer);
    void ListTi92(SilentPeer& peer);
    void SendApp(const std::string& name, SilentPeer& peer);
    bool IsIdRequest(const std::vector<std::uint8_t>& data) const;
    void SendIdList(SilentPeer& peer);
    void Refuse(std::uint8_t code);
    Variable BackupImage(SilentPeer& peer) const;

    Model model_;
    std::uint32_t capacity_;
    MissingAnswer missing_ = MissingAnswer::Silence;
    bool batteryLow_ = false;
    std::vector<std::uint8_t> id_;
    IdFault idFault_ = IdFault::None;
    std::deque<Step> script_;
    // The round played again each time the script runs out (an endless listing).
    std::vector<Step> loop_;
    bool endless_ = false;
    std::vector<std::uint8_t> answered_;
};

} // namespace quenbix::vcalc
