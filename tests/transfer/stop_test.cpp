// SPDX-License-Identifier: GPL-3.0-or-later
// A stop asked for from outside the event queue (Ctrl-C, SIGTERM or --timeout in the
// command-line tool) on the virtual cable, where the waits do not loop and so never pump the
// events, and on a byte cable whose bytes are there at once: whichever wait a transfer is in
// when it comes, the transfer reads no more, and no file is written and no earlier file
// replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cables/virtual_byte_cable.h"
#include "cables/virtual_line.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/receive.h"
#include "transfer/receive_group.h"
#include "transfer/screenshot.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using vcalc::Model;

// Counts a cable's accesses and raises the stop request during the one numbered stopAt, as a
// signal arriving at that moment would; counts the reads made after it.
class StopCounter {
  public:
    StopCounter(std::atomic<bool>& request, long stopAt) : request_(request), stopAt_(stopAt) {}
    long accesses = 0;
    long readsAfterStop = 0;
    long writesAfterStop = 0;
    long lastReadAt = 0;

  protected:
    void Wrote() {
        if (request_) ++writesAfterStop;
        Count();
    }
    void Read() {
        if (request_) ++readsAfterStop;
        Count();
        lastReadAt = accesses;
    }

  private:
    void Count() {
        if (++accesses == stopAt_) request_ = true;
    }
    std::atomic<bool>& request_;
    long stopAt_;
};

// In front of the virtual line.
class StopOnAccess : public PortBackend, public StopCounter {
  public:
    StopOnAccess(VirtualLine& line, std::atomic<bool>& request, long stopAt)
        : StopCounter(request, stopAt), line_(line) {}
    void Out(std::uint16_t address, std::uint8_t value) override {
        Wrote();
        line_.Out(address, value);
    }
    std::uint8_t In(std::uint16_t address) override {
        Read();
        return line_.In(address);
    }
    bool Instant() const override { return true; }
    bool WaitForChange(std::chrono::microseconds max, int stopFd) override {
        return line_.WaitForChange(max, stopFd);
    }
    std::string Name() const override { return "virtual"; }

  private:
    VirtualLine& line_;
};

// In front of a byte cable: each read or write is an access. maxWrite 1 makes every byte of a
// send a write of its own, so that a stop comes between any two bytes.
class StopOnByte : public ByteCable, public StopCounter {
  public:
    StopOnByte(ByteCable& cable, std::atomic<bool>& request, long stopAt, std::size_t maxWrite)
        : StopCounter(request, stopAt), cable_(cable), maxWrite_(maxWrite) {}
    int Write(const std::uint8_t* data, std::size_t count,
              std::chrono::milliseconds timeout) override {
        Wrote();
        if (count > 1) ++multiByteWrites;
        return cable_.Write(data, count, timeout);
    }
    int Read(std::uint8_t* data, std::size_t count, std::chrono::milliseconds timeout) override {
        StopCounter::Read();
        return cable_.Read(data, count, timeout);
    }
    std::size_t MaxWrite() const override { return maxWrite_; }
    bool Failed() const override { return false; }
    std::string FailureText() const override { return {}; }
    std::string Name() const override { return "bytes"; }
    long multiByteWrites = 0;

  private:
    ByteCable& cable_;
    std::size_t maxWrite_;
};

// Notes at which access the command's result was written or delivered.
class RecordingHost : public ScriptedHost {
  public:
    explicit RecordingHost(const StopCounter& port) : port_(port) {}
    void FileSaved(const std::string& path) override {
        ScriptedHost::FileSaved(path);
        Done();
    }
    ScreenDelivery DeliverScreen(const ScreenBitmap& bitmap) override {
        Done();
        return ScriptedHost::DeliverScreen(bitmap);
    }
    long doneAt = 0;

  private:
    void Done() {
        if (doneAt == 0) doneAt = port_.accesses;
    }
    const StopCounter& port_;
};

struct Kind {
    const char* name;
    Model model;
    // Sets the calculator up and runs the command; the link is busy.
    std::function<void(vcalc::VirtualCalculator&, LinkState&, ScriptedHost&)> run;
    // The file the command writes (an older one stands there), empty for none.
    const char* target;
};

Bytes Data(std::size_t n) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return d;
}

vcalc::Variable Ti85Variable(const char* name) {
    return vcalc::DecodeVariable(Model::Ti85, vcalc::BuildVarHeader(Model::Ti85, 40, 12, name),
                                 {Data(40)});
}

const Kind kKinds[] = {
    {"send", Model::Ti85,
     [](vcalc::VirtualCalculator&, LinkState& s, ScriptedHost& host) {
         std::snprintf(s.FileName, sizeof s.FileName, "%s", "sent.85p");
         s.PartCount = 1;
         SendFile(s, host);
         EndOfBatch(s, host, EndRule::SingleFile);
     },
     nullptr},
    {"receive", Model::Ti85,
     [](vcalc::VirtualCalculator& calc, LinkState& s, ScriptedHost& host) {
         calc.Memory().push_back(Ti85Variable("PROG"));
         calc.SendVariables();
         HandleReceive(s, host);
     },
     "PROG.85S"},
    {"receive-group", Model::Ti85,
     [](vcalc::VirtualCalculator& calc, LinkState& s, ScriptedHost& host) {
         calc.Memory().push_back(Ti85Variable("A"));
         calc.Memory().push_back(Ti85Variable("B"));
         calc.SendVariables();
         host.promptAnswers = {{PromptResult::Chosen, "all.85g", 0}};
         HandleReceiveGroup(s, host);
     },
     "all.85g"},
    {"screenshot", Model::Ti83,
     [](vcalc::VirtualCalculator&, LinkState& s, ScriptedHost& host) { HandleScreenShot(s, host); },
     nullptr},
};

// The cable a transfer runs over: the virtual line, or the virtual byte cable taking one byte
// a write or whole chunks of up to 32 bytes (as the SilverLink does).
struct Road {
    const char* name;
    bool byteCable;
    std::size_t maxWrite;
};

const Road kRoads[] = {
    {"line cable", false, 1},
    {"byte cable, a byte a write", true, 1},
    {"byte cable, chunks of 32", true, 32},
};

struct Outcome {
    long accesses = 0;
    long readsAfterStop = 0;
    long writesAfterStop = 0;
    long multiByteWrites = 0;
    long lastReadAt = 0;
    long doneAt = 0; // 0: nothing written or delivered
    bool transferring = false;
    std::size_t screens = 0;
};

Outcome RunStoppedAt(const Kind& kind, long stopAt, const Road& road) {
    const bool byteCable = road.byteCable;
    vcalc::VirtualCalculator calc(kind.model);
    vcalc::ManualClock clock;
    calc.SetClock(clock);
    VirtualLine line(&calc);
    VirtualByteCable bytes(calc, "bytes");
    std::atomic<bool> request{false};
    StopOnAccess port(line, request, stopAt);
    StopOnByte byteCounter(bytes, request, stopAt, road.maxWrite);
    const StopCounter& counter = byteCable ? static_cast<const StopCounter&>(byteCounter) : port;
    LinkState s;
    RecordingHost host(counter);
    Meter meter(&host, 100);
    if (byteCable) {
        s.Bytes = &byteCounter;
    } else {
        s.Port = &port;
    }
    s.Speed = 0;
    s.MeterCtl = &meter;
    s.StopRequest = &request;
    SetCalcModel(s, kind.model);
    SelectPort(s);
    s.Transferring = 1;
    kind.run(calc, s, host);
    return {counter.accesses,
            counter.readsAfterStop,
            byteCable ? counter.writesAfterStop : 0,
            byteCounter.multiByteWrites,
            counter.lastReadAt,
            host.doneAt,
            s.Transferring != 0,
            host.screens.size()};
}

// On the line cable each port access, on a byte cable each read or write (of a byte, or of a
// chunk of a packet).
TEST(StopRequest, EndsEveryTransferAtOnceWhereverItComesAndWritesNothing) {
    const Bytes older = {'o', 'l', 'd'};
    for (const Road& road : kRoads)
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(kind.name) + ", " + road.name);
            TempDir dir;
            const files::Ti8xEntryData entry{vcalc::BuildVarHeader(Model::Ti85, 40, 12, "PROG"),
                                             {Data(40)}};
            WriteFileBytes("sent.85p", files::WriteTi8xFile(5, std::span(&entry, 1)));
            // Unstopped, the command does its work: the number of accesses it takes.
            const Outcome whole = RunStoppedAt(kind, 0, road);
            // A byte a write makes more than 50 accesses of each command; chunks make fewer,
            // and every one of them is a point to stop at below.
            if (road.maxWrite > 1) {
                ASSERT_GT(whole.multiByteWrites, 0);
                ASSERT_GT(whole.accesses, 15);
            } else {
                ASSERT_GT(whole.accesses, 50);
            }
            if (kind.target) {
                ASSERT_TRUE(std::filesystem::exists(kind.target))
                    << ::testing::PrintToString(dir.Entries());
            }
            const std::vector<std::string> before = dir.Entries();

            // Every access of the first 120 (each wait of a few bytes), every one around the moment
            // the result is written (or the last read, for a send), and a spread over the rest.
            const long end = whole.doneAt != 0 ? whole.doneAt : whole.lastReadAt;
            std::vector<long> stops;
            for (long n = 1; n <= whole.accesses; ++n) {
                if (n <= 120 || std::abs(n - end) <= 100 || n % 211 == 0) stops.push_back(n);
            }
            for (long n : stops) {
                SCOPED_TRACE("stop at access " + std::to_string(n) + " of " +
                             std::to_string(whole.accesses));
                if (kind.target) WriteFileBytes(kind.target, older);
                const Outcome o = RunStoppedAt(kind, n, road);
                // From the last read on, the command's work on the cable is done: no wait is left
                // to stop.
                if (n < whole.lastReadAt) {
                    EXPECT_FALSE(o.transferring);
                }
                EXPECT_EQ(o.readsAfterStop, 0);
                // On a byte cable no write begins after the stop either (the line cable's last
                // writes release the lines).
                EXPECT_EQ(o.writesAfterStop, 0);
                // A stop that comes before the result is written leaves nothing and keeps the
                // earlier file; one after it comes too late to undo the work, which is done.
                if (whole.doneAt == 0 || n <= whole.doneAt) {
                    EXPECT_EQ(o.doneAt, 0);
                    EXPECT_EQ(o.screens, 0u);
                    EXPECT_EQ(dir.Entries(), before);
                    if (kind.target) {
                        EXPECT_EQ(ReadFileBytes(kind.target), older);
                    }
                }
                if (HasFailure()) return;
            }
        }
}

} // namespace
} // namespace quenbix::test
