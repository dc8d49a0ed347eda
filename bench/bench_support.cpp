// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "cables/virtual_line.h"
#include "files/writers.h"
#include "vcalc/virtual_calculator.h"

extern char** environ;

namespace quenbix::bench {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/quenbix-bench-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "/tmp";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

namespace {

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return d;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace

void WriteTi89Variable(const std::string& path, std::size_t dataBytes) {
    // The data packet of a TI-89 variable: four zero bytes, the size (big-endian), the data.
    std::vector<std::uint8_t> part = {0,
                                      0,
                                      0,
                                      0,
                                      static_cast<std::uint8_t>(dataBytes >> 8),
                                      static_cast<std::uint8_t>(dataBytes)};
    const auto data = Pattern(dataBytes, 7);
    part.insert(part.end(), data.begin(), data.end());
    files::Ti89Record rec;
    std::memcpy(rec.bytes, "big", 3);
    rec.bytes[8] = 0x0C;
    const std::uint8_t folder[] = {'m', 'a', 'i', 'n'};
    const std::vector<std::vector<std::uint8_t>> parts = {part};
    WriteBytes(path, files::WriteTi89VarFile(8, false, folder, rec, parts));
}

void WriteTi85Group(const std::string& path, int count, std::size_t bytesEach) {
    std::vector<files::Ti8xEntryData> entries;
    for (int i = 0; i < count; ++i) {
        const std::string name{'S', static_cast<char>('0' + i)};
        entries.push_back({vcalc::BuildVarHeader(vcalc::Model::Ti85,
                                                 static_cast<std::uint32_t>(bytesEach), 12, name),
                           {Pattern(bytesEach, static_cast<unsigned>(i))}});
    }
    WriteBytes(path, files::WriteTi8xFile(5, entries));
}

int StartCli(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QUENBIX_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitCli(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunCli(const std::vector<std::string>& args, double& seconds) {
    const auto start = Clock::now();
    const int pid = StartCli(args);
    const int code = pid < 0 ? -1 : WaitCli(pid);
    seconds = Seconds(Clock::now() - start);
    return code;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double SpinShare(double seconds) {
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    while (Seconds(Clock::now() - start) < seconds) {
    }
    return (ThreadCpuSeconds() - cpu0) / Seconds(Clock::now() - start);
}

SocketListener::SocketListener() {
    path = dir_ / "cable";
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 1) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

SocketListener::~SocketListener() {
    if (fd_ >= 0) close(fd_);
}

int SocketListener::Accept() {
    return fd_ < 0 ? -1 : accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

SocketCalculator::SocketCalculator(int fd, std::vector<std::uint8_t> toSend, CalculatorEnd end)
    : fd_(fd), end_(end),
      thread_([this, bytes = std::move(toSend)]() mutable { Run(std::move(bytes)); }) {}

SocketCalculator::~SocketCalculator() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
}

ssize_t SocketCalculator::Read(unsigned char* buf, std::size_t size) {
    if (end_ == CalculatorEnd::Awake) {
        const auto until = Clock::now() + kAwakeSpin;
        do {
            const ssize_t n = recv(fd_, buf, size, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        } while (Clock::now() < until);
    }
    return recv(fd_, buf, size, 0);
}

void SocketCalculator::Run(std::vector<std::uint8_t> toSend) {
    LineEndpoint end;
    for (std::uint8_t b : toSend)
        end.Queue(b);
    std::uint8_t pc = 3;
    std::uint8_t sent = 3;
    if (send(fd_, &sent, 1, MSG_NOSIGNAL) != 1) return;
    // Reacts until this end settles with the PC's lines as they are, sending each change.
    const auto settle = [&] {
        for (int k = 0; k < 8; ++k) {
            const auto now = static_cast<std::uint8_t>(end.Step(pc) & 3);
            if (now != sent) {
                sent = now;
                if (send(fd_, &now, 1, MSG_NOSIGNAL) != 1) return false;
            }
            if (!end.MovedLastStep()) break;
        }
        received_ += end.Received().size();
        end.Received().clear();
        return true;
    };
    if (!settle()) return;
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = Read(buf, sizeof buf);
        if (n <= 0) return;
        // One change at a time, in order, as the cable protocol asks.
        for (ssize_t i = 0; i < n; ++i) {
            pc = static_cast<std::uint8_t>(buf[i] & 3);
            if (!settle()) return;
        }
    }
}

} // namespace quenbix::bench
