// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers side by side, each on its own thread with its own link state, cable, host and
// virtual calculator: every calculator gets exactly its own file and gives back exactly its own
// variable; a stop reaches the one transfer it is meant for, or all of them, at once. The
// ThreadSanitizer build (scripts/tsan.sh) runs these too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

#include "cables/virtual_byte_cable.h"
#include "cables/virtual_line.h"
#include "files/writers.h"
#include "link/link_state.h"
#include "link/meter.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "transfer/directory.h"
#include "transfer/parallel_transfers.h"
#include "transfer/requests.h"
#include "transfer/send.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using vcalc::Model;

// One PC side and its calculator; every other line cable is a byte cable, so both kinds run
// side by side.
struct Link {
    vcalc::VirtualCalculator calc{Model::Ti89};
    VirtualLine line{&calc};
    VirtualByteCable bytes{calc, "bytes"};
    LinkState s;
    ScriptedHost host;
    Meter meter{&host, 100};
    Bytes fetched; // the data of the variable fetched back
    bool sent = false;

    explicit Link(bool byteCable) {
        if (byteCable)
            s.Bytes = &bytes;
        else
            s.Port = &line;
        s.Speed = 0;
        s.MeterCtl = &meter;
        s.CalcType = vcalc::CalcTypeOf(Model::Ti89);
        SelectPort(s);
    }

    // Sends the file, then lists the calculator and fetches the variable back into memory.
    void SendAndFetch(const std::string& path) {
        std::snprintf(s.FileName, sizeof s.FileName, "%s", path.c_str());
        s.Transferring = 1;
        s.PartCount = 1;
        SendFile(s, host);
        EndOfBatch(s, host, EndRule::SingleFile);
        sent = s.Transferring != 0;
        Directory d;
        if (sent && ListDirectory(s, host, d) == RequestResult::Done && d.entries.size() == 1) {
            FetchedVar v;
            if (FetchVariable(s, host, d.entries[0], v) == RequestResult::Done &&
                v.parts.size() == 1)
                fetched = v.parts[0];
        }
        StopTransfer(s);
    }
};

// The packet data of a TI-89 variable holding data.
Bytes Ti89Data(const Bytes& data) {
    Bytes d = {0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(data.size())};
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

// A TI-89 file of one variable "prog" whose bytes tell which calculator it is for.
std::string WriteVariableFile(const TempDir& dir, int which, Bytes& packetData) {
    Bytes data(1500 + 97 * static_cast<std::size_t>(which));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(which) * 41 + 1);
    packetData = Ti89Data(data);
    files::Ti89Record rec;
    std::memcpy(rec.bytes, "prog", 4);
    rec.bytes[8] = 0x0C;
    const std::uint8_t folder[] = {'m', 'a', 'i', 'n'};
    const std::vector<Bytes> parts = {packetData};
    const std::string path = (dir.path() / ("c" + std::to_string(which) + ".89p")).string();
    WriteFileBytes(path, files::WriteTi89VarFile(8, false, folder, rec, parts));
    return path;
}

TEST(ParallelTransfers, TenSideBySideEachSendAndFetchTheirOwnVariableByteForByte) {
    TempDir dir;
    constexpr int kCount = 10;
    std::vector<std::unique_ptr<Link>> links;
    std::vector<Bytes> expected(kCount);
    ParallelTransfers set;
    for (int i = 0; i < kCount; ++i) {
        links.push_back(std::make_unique<Link>(i % 2 == 1));
        const std::string path = WriteVariableFile(dir, i, expected[static_cast<std::size_t>(i)]);
        Link* l = links.back().get();
        set.Add(l->s, [l, path] { l->SendAndFetch(path); });
    }
    set.Run();
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE("calculator " + std::to_string(i));
        Link& l = *links[static_cast<std::size_t>(i)];
        EXPECT_TRUE(l.sent);
        ASSERT_EQ(l.calc.Memory().size(), 1u);
        EXPECT_EQ(l.calc.Memory()[0].parts.at(0), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(l.fetched, expected[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(l.calc.ProtocolErrors().empty());
        EXPECT_TRUE(l.host.messages.empty()) << l.host.messages.front().text;
        EXPECT_FALSE(set.Stopped(static_cast<std::size_t>(i)));
    }
}

// One calculator never answers; another transfer, in the middle of its own, stops that one
// alone: the stopped one ends, and the others, running on, finish whole.
TEST(ParallelTransfers, StopOfOneEndsItAloneWhileTheOthersFinish) {
    TempDir dir;
    constexpr int kCount = 4;
    std::vector<std::unique_ptr<Link>> links;
    std::vector<Bytes> expected(kCount);
    ParallelTransfers set;
    for (int i = 0; i < kCount; ++i) {
        links.push_back(std::make_unique<Link>(i == 2));
        const std::string path = WriteVariableFile(dir, i, expected[static_cast<std::size_t>(i)]);
        Link* l = links.back().get();
        if (i == 0) l->calc.InjectFault(vcalc::Fault::NeverAnswer);
        if (i == 1) l->host.onPump = [&set] { set.Stop(0); };
        set.Add(l->s, [l, path] { l->SendAndFetch(path); });
    }
    set.Run();
    EXPECT_TRUE(set.Stopped(0));
    EXPECT_FALSE(links[0]->sent);
    EXPECT_TRUE(links[0]->calc.Memory().empty());
    for (std::size_t i = 1; i < kCount; ++i) {
        EXPECT_FALSE(set.Stopped(i));
        EXPECT_EQ(links[i]->fetched, expected[i]) << "calculator " << i;
    }
}

// Stop of all through the outside descriptor (as a signal handler's self-pipe), while two run
// at once and the rest wait for their turn: the two end, the rest never start.
TEST(ParallelTransfers, OutsideStopEndsTheRunningAndStartsNoMore) {
    TempDir dir;
    constexpr int kCount = 6;
    std::vector<std::unique_ptr<Link>> links;
    std::atomic<int> waiting{0};
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ParallelTransfers set(2);
    for (int i = 0; i < kCount; ++i) {
        links.push_back(std::make_unique<Link>(i % 2 == 0));
        Bytes unused;
        const std::string path = WriteVariableFile(dir, i, unused);
        Link* l = links.back().get();
        l->calc.InjectFault(vcalc::Fault::NeverAnswer);
        // Once both running transfers wait on their silent calculator, the stop comes.
        l->host.onPump = [&waiting, pipeFds, counted = false]() mutable {
            if (!counted && ++waiting == 2) (void)!write(pipeFds[1], "x", 1);
            counted = true;
        };
        set.Add(l->s, [l, path] { l->SendAndFetch(path); });
    }
    set.Run(pipeFds[0]);
    close(pipeFds[0]);
    close(pipeFds[1]);
    int started = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_TRUE(set.Stopped(i));
        EXPECT_FALSE(links[i]->sent);
        if (set.Started(i)) ++started;
    }
    EXPECT_EQ(started, 2);
}

} // namespace
} // namespace quenbix::test
