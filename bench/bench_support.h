// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: a scratch directory, calculator files made for them, the
// command-line tool run as a process, the processor time of a thread, and an outside program's
// end of the socket cable played by a thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quenbix::bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d);

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A TI-89 file of one variable "main\big" with this many bytes of variable data.
void WriteTi89Variable(const std::string& path, std::size_t dataBytes);
// A TI-85 group file of `count` string variables of `bytesEach` bytes each.
void WriteTi85Group(const std::string& path, int count, std::size_t bytesEach);

// Runs quenbix-cli with these arguments (stdin, stdout and stderr on /dev/null). Returns the
// exit code, or -1 when it could not be run; seconds receives the wall time.
int RunCli(const std::vector<std::string>& args, double& seconds);
// Starts quenbix-cli without waiting; returns its process id, or -1.
int StartCli(const std::vector<std::string>& args);
// Waits for the process; returns its exit code (128 + signal when killed).
int WaitCli(int pid);

// Processor time of the calling thread so far.
double ThreadCpuSeconds();
// Spins on the clock for `seconds`; returns the share of a core it took (about 1).
double SpinShare(double seconds);

// A Unix socket listening in a scratch directory, for the socket cable to connect to.
class SocketListener {
  public:
    SocketListener();
    ~SocketListener();
    std::string path;
    // The connection the cable made (blocking); -1 on failure.
    int Accept();

  private:
    ScratchDir dir_;
    int fd_ = -1;
};

// The calculator's end of the socket cable in a thread: reads of the PC's line states, a
// LineEndpoint reacting to them, its own states sent back. It receives whatever the PC sends
// (counted in Received()) and sends what is queued before start. Asleep, it blocks in every
// read, as a harness driven by the socket does; awake, it polls without blocking until the
// lines have been still for kAwakeSpin, as an emulator that runs the calculator all the time
// looks at its socket between steps.
enum class CalculatorEnd { Asleep, Awake };
class SocketCalculator {
  public:
    static constexpr std::chrono::microseconds kAwakeSpin{200};
    // fd: the accepted connection; owned from now on.
    explicit SocketCalculator(int fd, std::vector<std::uint8_t> toSend = {},
                              CalculatorEnd end = CalculatorEnd::Asleep);
    ~SocketCalculator();
    std::size_t Received() const { return received_.load(); }

  private:
    void Run(std::vector<std::uint8_t> toSend);
    // Reads what has come (up to size bytes), spinning first when awake; as recv.
    ssize_t Read(unsigned char* buf, std::size_t size);
    int fd_;
    CalculatorEnd end_;
    std::atomic<std::size_t> received_{0};
    std::thread thread_;
};

} // namespace quenbix::bench
