// SPDX-License-Identifier: GPL-3.0-or-later
// (8) Direct USB. /0../3: a 60 KB variable sent to and fetched from the virtual USB calculator
// of each model, in process: the bulk transfers each way at the agreed buffer size (a raw
// packet is one bulk OUT transfer; on the TI-89 Titanium the calculator cuts each of its own
// into a header and pieces of 256 bytes, as the notes saw it). /4: the same fetch over the USB
// socket, quenbix-cli as a whole process beside the same transfer calls in process, to the
// calculator's end played by a thread of the benchmark (both ask the model, list, then fetch);
// cli_over_inprocess, medians of 5, goal within 1.25. The same for a bare quenbix-cli --version
// shows the fixed cost of a process.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bench_support.h"
#include "cables/usb_socket_cable.h"
#include "dusb/requests.h"
#include "files/ti83f_file.h"
#include "link/link_state.h"
#include "quiet_host.h"
#include "transfer/usb_transfers.h"
#include "vcalc/usb_calculator.h"

namespace {

using namespace quenbix;
using namespace quenbix::bench;

constexpr std::size_t kVariableBytes = 60000;

std::vector<std::uint8_t> Contents(std::size_t n, bool titanium) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    if (titanium) { // the 2-byte size the data block starts with
        data[0] = static_cast<std::uint8_t>((n - 2) >> 8);
        data[1] = static_cast<std::uint8_t>(n - 2);
    } else { // a program's length word
        data[0] = static_cast<std::uint8_t>(n - 2);
        data[1] = static_cast<std::uint8_t>((n - 2) >> 8);
    }
    return data;
}

void BM_UsbVariableTransfers(benchmark::State& state) {
    const auto model = dusb::UsbModels()[static_cast<std::size_t>(state.range(0))].model;
    const dusb::UsbModelSpec& spec = dusb::UsbSpecOf(model);
    const std::vector<std::uint8_t> data = Contents(kVariableBytes, spec.folders);
    LinkState s;
    QuietHost host;
    std::uint64_t sendTransfers = 0, getTransfers = 0;
    std::uint32_t buffer = 0;
    bool ok = true;
    for (auto _ : state) {
        vcalc::UsbCalculator calc(model);
        s.Transferring = 1;
        dusb::Session session(calc, s, host);
        dusb::UsbEntry e;
        e.name = {spec.folders ? "main" : "", "BIG"};
        e.type = spec.folders ? 0x0C : 0x05;
        const std::uint64_t before = calc.Transfers();
        // To the archive: 60 KB is more than the TI-84 Plus has RAM.
        ok = ok && dusb::SendVariable(session, spec, e, data, true);
        sendTransfers = calc.Transfers() - before;
        std::vector<std::uint8_t> back;
        const std::uint64_t middle = calc.Transfers();
        ok = ok && dusb::GetVariable(session, spec, e, back) && back == data;
        getTransfers = calc.Transfers() - middle;
        buffer = session.bufferSize();
    }
    if (!ok) state.SkipWithError("the variable did not go there and back");
    state.SetLabel(spec.name);
    state.counters["buffer_size"] = buffer;
    state.counters["bulk_send"] = static_cast<double>(sendTransfers);
    state.counters["bulk_get"] = static_cast<double>(getTransfers);
    state.counters["bytes"] = static_cast<double>(kVariableBytes);
}
BENCHMARK(BM_UsbVariableTransfers)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The calculator's end of a USB socket in a thread: one connection, the virtual USB calculator
// behind it, every bulk IN transfer it has ready sent as one message after each of the PC's.
class UsbSocketEnd {
  public:
    UsbSocketEnd(const std::string& path, dusb::UsbModel model, const std::string& file) {
        calc_ = std::make_unique<vcalc::UsbCalculator>(model);
        std::string error;
        calc_->LoadFile(file, error);
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        unlink(path.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~UsbSocketEnd() {
        // A PC that never connected: the accept is woken, and the thread ends.
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

  private:
    void Serve() {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::vector<std::uint8_t> buf(1 << 16);
        for (;;) {
            const ssize_t n = recv(c, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            calc_->Send(buf.data(), static_cast<std::size_t>(n), std::chrono::milliseconds{0});
            for (;;) {
                std::size_t got = 0;
                if (calc_->Receive(buf.data(), buf.size(), got, std::chrono::milliseconds{0}) !=
                        PipeResult::Ok ||
                    got == 0)
                    break;
                if (send(c, buf.data(), got, MSG_NOSIGNAL) < 0) break;
            }
        }
        close(c);
    }
    std::unique_ptr<vcalc::UsbCalculator> calc_;
    int fd_ = -1;
    std::thread thread_;
};

void BM_UsbSocketCliAgainstInProcess(benchmark::State& state) {
    ScratchDir dir;
    const std::string file = dir / "big.8xp";
    {
        std::vector<std::uint8_t> data = Contents(kVariableBytes, false);
        files::Ti8xEntryData entry;
        const std::uint8_t name[8] = {'B', 'I', 'G'};
        entry.header =
            files::Ti83fVarHeader(static_cast<std::uint16_t>(data.size()), 0x05, name, 0, 0);
        entry.blocks = {data};
        auto bytes = files::BuildTi83fFile({&entry, 1});
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!bytes.ok() || !f) return state.SkipWithError("no file");
        std::fwrite(bytes.value->data(), 1, bytes.value->size(), f);
        std::fclose(f);
    }
    const std::string sock = dir / "calc.sock";
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    std::vector<double> cli, inProcess, bare;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            double startup = 0;
            if (RunCli({"--version"}, startup) == 0) bare.push_back(startup);
            std::filesystem::remove(out / "BIG.8xp");
            {
                UsbSocketEnd end(sock, dusb::UsbModel::Ti84PlusCE, file);
                if (!end.ok()) return state.SkipWithError("no socket");
                double seconds = 0;
                if (RunCli({"--cable", "usbsock:" + sock, "--dir", out.string(), "get", "BIG"},
                           seconds) != 0)
                    return state.SkipWithError("quenbix-cli failed");
                cli.push_back(seconds);
            }
            std::filesystem::remove(out / "BIG.8xp");
            {
                UsbSocketEnd end(sock, dusb::UsbModel::Ti84PlusCE, file);
                const auto start = Clock::now();
                std::string error;
                auto cable = UsbSocketCable::Connect(sock, error);
                if (!cable) return state.SkipWithError(error.c_str());
                LinkState s;
                QuietHost host;
                s.Transferring = 1;
                s.Usb = cable.get();
                // As the command-line tool does: the model asked of the calculator first.
                UsbTarget target = UsbTargetOf(s, std::chrono::milliseconds{4000});
                dusb::UsbCalcInfo info;
                const bool identified =
                    UsbIdentify(s, host, target, info) == RequestResult::Done && info.model;
                if (identified) SetCalcModel(s, ModelOf(*info.model));
                const auto previous = std::filesystem::current_path();
                std::filesystem::current_path(out);
                Directory d;
                const bool ok =
                    identified && UsbListDirectory(s, host, d, {}) == RequestResult::Done &&
                    !d.entries.empty() &&
                    UsbRequestVariable(s, host, d.entries[0], {}) == RequestResult::Done;
                std::filesystem::current_path(previous);
                cable.reset();
                inProcess.push_back(Seconds(Clock::now() - start));
                if (!ok) return state.SkipWithError("the in-process fetch failed");
            }
        }
    }
    std::sort(cli.begin(), cli.end());
    std::sort(inProcess.begin(), inProcess.end());
    const double c = cli[cli.size() / 2], p = inProcess[inProcess.size() / 2];
    state.counters["cli_s"] = c;
    if (!bare.empty()) {
        std::sort(bare.begin(), bare.end());
        state.counters["bare_process_s"] = bare[bare.size() / 2];
        state.counters["cli_minus_process_over_inprocess"] = (c - bare[bare.size() / 2]) / p;
    }
    state.counters["inprocess_s"] = p;
    state.counters["cli_over_inprocess"] = c / p;
    state.counters["cli_MB_per_s"] = kVariableBytes / c / 1e6;
}
BENCHMARK(BM_UsbSocketCliAgainstInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
