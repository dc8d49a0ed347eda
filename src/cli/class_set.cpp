// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/class_set.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/class_cables.h"
#include "cli/class_folders.h"
#include "cli/class_list.h"
#include "cli/class_report.h"
#include "cli/class_summary.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal_host.h"
#include "files/calc_file.h"
#include "transfer/receive_common.h"

namespace quenbix::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Commands that only read the calculator: they need no folder, and their lines on stdout make
// one table. Every other command that takes a cable (those that write files, and any added
// later) works in a folder of each calculator's own.
struct CommandShape {
    const char* name;
    bool writesFiles;
    bool tableOutput;
    bool headed; // its output starts with a heading line
};
constexpr CommandShape kShapes[] = {
    {"send", false, false, false},
    {"ls", false, true, true},
    {"probe", false, true, false},
};

CommandShape ShapeOf(const CommandInfo& command) {
    for (const CommandShape& s : kShapes) {
        if (std::strcmp(s.name, command.name) == 0) return s;
    }
    return {command.name, true, false, false};
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// As the user reaches a path from where the command was started.
std::string Shown(const std::string& path, const fs::path& cwd) {
    std::error_code ec;
    const fs::path rel = fs::path(path).lexically_relative(cwd);
    if (rel.empty() || rel.native().rfind("..", 0) == 0) return path;
    return rel.string();
}

// One child's pipes: its stdout, its stderr, its records; and where its folder is answered.
struct Child {
    pid_t pid = -1;
    int fds[3] = {-1, -1, -1};
    std::string partial[3];
    int answerFd = -1;
};

class ClassSetRun {
  public:
    ClassSetRun(CliOptions& options, const CommandInfo& command, OneCableRun run)
        : options_(options), command_(command), run_(run), shape_(ShapeOf(command)) {}

    int Run();

  private:
    // 0 when ready, else the exit code.
    int Prepare();
    bool MakeFolder(ClassCalculator& c);
    // The calculator's first ID record: its student by the ID, its folder made and answered.
    void GiveFolder(std::size_t i);
    void Start(std::size_t i);
    [[noreturn]] void RunChild(std::size_t i, int (&pipes)[3][2], int (&answer)[2]);
    void Loop();
    void ReadFrom(std::size_t i, int which);
    void Line(std::size_t i, int which, const std::string& line);
    void Ended(std::size_t i);
    void Above(std::FILE* stream, const std::string& text);
    void Draw(bool force);
    void Erase();

    CliOptions& options_;
    const CommandInfo& command_;
    OneCableRun run_;
    CommandShape shape_;
    CliOptions childOptions_;
    std::vector<ClassCalculator> set_;
    std::vector<Child> children_;
    std::vector<std::string> dumpNames_; // each calculator's --vcalc-dump folder name alone
    ClassList list_;
    ClassFolders folders_;
    fs::path base_; // where the calculators' folders go
    fs::path cwd_;
    std::string dumpBase_;
    bool json_ = false;
    bool terminal_ = false; // progress lines on stderr
    bool stdoutTerminal_ = false;
    std::size_t nameWidth_ = 0;
    std::size_t columns_ = 80;
    std::size_t rows_ = 0; // of the terminal; 0 unknown
    int drawn_ = 0;
    Clock::time_point lastDraw_{};
    std::size_t running_ = 0;
};

int ClassSetRun::Prepare() {
    std::error_code ec;
    cwd_ = fs::current_path(ec);
    json_ = options_.summaryJson || options_.json;

    std::vector<std::string> given = options_.cables;
    if (given.empty() && options_.port) given.push_back("port:" + std::to_string(*options_.port));
    if (given.empty() && !options_.device.empty()) given.push_back("device:" + options_.device);
    if (given.empty()) {
        std::fprintf(stderr, "quenbix-cli: a class set needs its cables: --cable repeated, or "
                             "--cable all-silverlink, all-usb, all:KIND, virtual:MODEL*N.\n");
        return 2;
    }
    std::vector<ClassMember> members;
    std::vector<std::string> notes;
    std::string error;
    if (!ExpandClassCables(given, members, notes, error)) {
        std::fprintf(stderr, "quenbix-cli: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& n : notes)
        std::fprintf(stderr, "Note: %s\n", n.c_str());

    if (!options_.classList.empty() && !ReadClassList(options_.classList, list_, error)) {
        std::fprintf(stderr, "quenbix-cli: %s\n", error.c_str());
        return 2;
    }
    // The folders are named once each calculator has told its ID; the dumps by the cable.
    ClassFolders dumps;
    for (const ClassMember& m : members) {
        ClassCalculator c;
        c.member = m;
        const ClassListEntry* entry = list_.Find(m.label, m.cable);
        c.student = entry ? entry->name : std::string();
        c.shown = entry ? entry->name : m.label;
        dumpNames_.push_back(dumps.Take(FolderOfCable(m.label), false));
        set_.push_back(std::move(c));
    }
    for (const ClassListEntry& e : list_.entries) {
        folders_.Reserve(e.folder);
        // A calculator ID is matched when the calculator tells it.
        if (!NamesCable(e.cable)) continue;
        bool used = false;
        for (const ClassCalculator& c : set_)
            used = used || c.member.label == e.cable || c.member.cable == e.cable;
        if (!used)
            std::fprintf(stderr,
                         "Note: the class list names %s (%s), which is not among the "
                         "cables.\n",
                         e.cable.c_str(), e.name.c_str());
    }

    // The options of each calculator's run: paths it reads made absolute (it may work in a
    // folder of its own), the set's own options taken away.
    childOptions_ = options_;
    childOptions_.json = false;
    childOptions_.summaryJson = false;
    childOptions_.jobs = 0;
    childOptions_.classList.clear();
    childOptions_.dir.clear();
    if (std::string(command_.name) == "send") {
        // A file that cannot be read fails every calculator alike: said once, before any starts.
        for (const std::string& a : options_.args) {
            const auto read = files::ReadWholeFile(a);
            if (!read.error.empty()) {
                std::fprintf(stderr, "quenbix-cli: %s Nothing was sent.\n", read.error.c_str());
                return 1;
            }
        }
        for (std::string& a : childOptions_.args)
            a = Absolute(a);
    }
    for (std::string& f : childOptions_.vcalcLoad)
        f = Absolute(f);
    if (!childOptions_.settingsPath.empty())
        childOptions_.settingsPath = Absolute(childOptions_.settingsPath);
    if (!options_.vcalcDump.empty()) dumpBase_ = Absolute(options_.vcalcDump);

    // The names of files to write are inside each calculator's folder: one that leads out of it
    // would have every calculator write the same file.
    if (shape_.writesFiles) {
        std::vector<std::string> names(options_.saveAs.begin(), options_.saveAs.end());
        names.push_back(options_.output);
        names.push_back(options_.group);
        if (std::string(command_.name) == "receive-group")
            names.insert(names.end(), options_.args.begin(), options_.args.end());
        for (const std::string& name : names) {
            const fs::path p(name);
            bool up = p.is_absolute();
            for (const fs::path& part : p)
                up = up || part == "..";
            if (!up) continue;
            std::fprintf(stderr,
                         "quenbix-cli: in a class set, %s names a file in each calculator's "
                         "folder: give it without a leading '/' and without '..'.\n",
                         name.c_str());
            return 2;
        }
    }

    base_ = options_.dir.empty() ? fs::path(".") : fs::path(options_.dir);

    terminal_ = isatty(2) && !options_.quiet && !options_.trace;
    stdoutTerminal_ = isatty(1);
    winsize ws{};
    if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) columns_ = ws.ws_col;
    rows_ = ws.ws_row;
    for (const ClassCalculator& c : set_)
        nameWidth_ = std::max(nameWidth_, c.shown.size());
    children_.resize(set_.size());
    return 0;
}

// The calculator's folder: made where missing; one that is there must be a real folder (not a
// link that leads elsewhere).
bool ClassSetRun::MakeFolder(ClassCalculator& c) {
    if (c.folder.empty()) return true;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(c.folder, ec);
    if (fs::exists(st)) {
        if (fs::is_directory(st)) return true;
        c.failure = c.folder + " is there and is not a folder: move it away";
        return false;
    }
    fs::create_directories(c.folder, ec);
    if (ec) {
        c.failure = "cannot make the folder " + c.folder + ": " + ec.message();
        return false;
    }
    return true;
}

[[noreturn]] void ClassSetRun::RunChild(std::size_t i, int (&pipes)[3][2], int (&answer)[2]) {
    // The other calculators' pipes are not this run's, nor the reading ends of its own: were it
    // to keep them, its writes would never fail once the leading run is gone, and would block
    // for ever once a pipe is full.
    for (std::size_t k = 0; k < children_.size(); ++k) {
        for (int& fd : children_[k].fds) {
            if (fd >= 0) close(fd);
        }
        if (children_[k].answerFd >= 0) close(children_[k].answerFd);
    }
    for (auto& p : pipes)
        close(p[0]);
    close(answer[0]);
    const int outFd = pipes[0][1], errFd = pipes[1][1], reportFd = pipes[2][1];
    dup2(outFd, 1);
    dup2(errFd, 2);
    close(outFd);
    close(errFd);
    // Nobody answers questions for thirty calculators: the options answer them.
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd >= 0) {
        dup2(nullFd, 0);
        close(nullFd);
    }
    RenewStopPipe();
    // Should the leading run be gone, a line to it fails instead of ending this run in the
    // middle of a file: the transfer ends as it would, its file whole or not there.
    std::signal(SIGPIPE, SIG_IGN);
    SetClassReportFd(reportFd);
    // The run enters its folder once the leading run has named it (EnterClassFolder).
    SetClassAnswerFd(answer[1]);
    const ClassCalculator& c = set_[i];
    CliOptions options = childOptions_;
    ApplyMemberCable(c.member, options);
    if (!dumpBase_.empty() && !options.vcalcDump.empty())
        options.vcalcDump = (fs::path(dumpBase_) / dumpNames_[i]).string();
    const int code = run_(options, command_);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void ClassSetRun::Start(std::size_t i) {
    ClassCalculator& c = set_[i];
    c.start = Clock::now();
    int pipes[3][2];
    // The answers go on a socket: a write to a run that is gone fails instead of raising SIGPIPE.
    int answer[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answer) != 0) {
        c.failure = std::string("cannot start its run: ") + std::strerror(errno);
        c.state = ClassCalculator::State::Ended;
        c.code = 1;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (pipe2(pipes[k], O_CLOEXEC) != 0) {
            for (int j = 0; j < k; ++j) {
                close(pipes[j][0]);
                close(pipes[j][1]);
            }
            close(answer[0]);
            close(answer[1]);
            c.failure = std::string("cannot start its run: ") + std::strerror(errno);
            c.state = ClassCalculator::State::Ended;
            c.code = 1;
            return;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) RunChild(i, pipes, answer);
    for (auto& p : pipes)
        close(p[1]);
    close(answer[1]);
    if (pid < 0) {
        for (auto& p : pipes)
            close(p[0]);
        close(answer[0]);
        c.failure = std::string("cannot start its run: ") + std::strerror(errno);
        c.state = ClassCalculator::State::Ended;
        c.code = 1;
        return;
    }
    Child& child = children_[i];
    child.pid = pid;
    child.answerFd = answer[0];
    for (int k = 0; k < 3; ++k) {
        child.fds[k] = pipes[k][0];
        fcntl(child.fds[k], F_SETFL, fcntl(child.fds[k], F_GETFL) | O_NONBLOCK);
    }
    c.started = true;
    c.state = ClassCalculator::State::Running;
    ++running_;
}

void ClassSetRun::Erase() {
    if (drawn_ == 0) return;
    std::fprintf(stderr, "\033[%dA\r\033[J", drawn_);
    drawn_ = 0;
}

void ClassSetRun::Draw(bool force) {
    if (!terminal_) return;
    const auto now = Clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds{100}) return;
    lastDraw_ = now;
    // Every calculator a line while they fit on the screen; otherwise the running ones first,
    // then those that failed, then those waiting, and a line that counts them all.
    std::vector<const ClassCalculator*> lines;
    const bool fits = rows_ == 0 || set_.size() + 2 <= rows_;
    if (fits) {
        for (const ClassCalculator& c : set_)
            lines.push_back(&c);
    } else {
        const std::size_t room = rows_ > 4 ? rows_ - 3 : 1;
        const auto take = [&](auto wanted) {
            for (const ClassCalculator& c : set_) {
                if (lines.size() < room && wanted(c)) lines.push_back(&c);
            }
        };
        using State = ClassCalculator::State;
        take([](const ClassCalculator& c) { return c.state == State::Running; });
        take([](const ClassCalculator& c) { return c.state == State::Ended && c.code != 0; });
        take([](const ClassCalculator& c) { return c.state == State::Waiting; });
    }
    if (drawn_ > 0) std::fprintf(stderr, "\033[%dA", drawn_);
    std::fputs("\r\033[J", stderr);
    for (const ClassCalculator* c : lines)
        std::fprintf(stderr, "%s\n", ProgressLine(*c, nameWidth_, columns_ - 1).c_str());
    drawn_ = static_cast<int>(lines.size());
    if (!fits) {
        int running = 0, done = 0, failed = 0, waiting = 0;
        for (const ClassCalculator& c : set_) {
            running += c.state == ClassCalculator::State::Running;
            waiting += c.state == ClassCalculator::State::Waiting;
            done += c.state == ClassCalculator::State::Ended && c.code == 0;
            failed += c.state == ClassCalculator::State::Ended && c.code != 0;
        }
        std::fprintf(stderr, "%zu calculators: %d running, %d done, %d failed, %d waiting\n",
                     set_.size(), running, done, failed, waiting);
        ++drawn_;
    }
    std::fflush(stderr);
}

// A line printed above the progress lines, which are drawn again below it.
void ClassSetRun::Above(std::FILE* stream, const std::string& text) {
    const bool shared = terminal_ && (stream == stderr || stdoutTerminal_);
    if (shared) Erase();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    if (shared) Draw(true);
}

void ClassSetRun::Line(std::size_t i, int which, const std::string& line) {
    ClassCalculator& c = set_[i];
    if (which == 0) {
        c.output.push_back(line);
        return;
    }
    if (which == 1) {
        if (!line.empty()) c.lastLine = line;
        // Off a terminal every line is said, after the calculator's name.
        if (!terminal_) Above(stderr, c.shown + ": " + line);
        return;
    }
    const ClassRecord r = ParseClassRecord(line);
    switch (r.kind) {
    case ClassRecord::Kind::Progress:
        c.count = r.count;
        c.total = r.total;
        break;
    case ClassRecord::Kind::Status:
        c.status = r.text;
        break;
    case ClassRecord::Kind::Failure:
        c.failure = r.text;
        if (terminal_) Above(stderr, c.shown + ": " + r.text);
        break;
    case ClassRecord::Kind::Written: {
        std::error_code ec;
        const auto size = fs::file_size(r.text, ec);
        if (!ec) c.bytes += static_cast<long long>(size);
        c.written.push_back(Shown(r.text, cwd_));
        if (!json_) Above(stdout, c.written.back());
        break;
    }
    case ClassRecord::Kind::Sent: {
        std::error_code ec;
        const auto size = fs::file_size(r.text, ec);
        if (!ec) c.bytes += static_cast<long long>(size);
        c.sent.push_back(Shown(r.text, cwd_));
        break;
    }
    case ClassRecord::Kind::CalculatorId:
        c.calcId = Printable(r.text);
        if (!c.idTold) {
            c.idTold = true;
            GiveFolder(i);
        }
        break;
    case ClassRecord::Kind::IdNote:
        c.idNote = Printable(r.text);
        break;
    case ClassRecord::Kind::Unknown:
        break;
    }
}

void ClassSetRun::GiveFolder(std::size_t i) {
    ClassCalculator& c = set_[i];
    const ClassListEntry* entry = c.student.empty() ? list_.FindById(c.calcId) : nullptr;
    if (entry) {
        c.student = entry->name;
        c.shown = entry->name;
        nameWidth_ = std::max(nameWidth_, c.shown.size());
    }
    for (const ClassCalculator& other : set_) {
        if (&other != &c && other.idTold && !c.calcId.empty() && other.calcId == c.calcId)
            Above(stderr, "Note: " + c.member.label + " tells the ID " + c.calcId + " as " +
                              other.member.label + " does; each has a folder of its own.");
    }
    std::string answer;
    if (shape_.writesFiles) {
        const ClassListEntry* own = entry ? entry : list_.Find(c.member.label, c.member.cable);
        const std::string name =
            own ? folders_.Take(own->folder, true)
                : folders_.Take(FolderOfCableAndId(c.member.label, c.calcId), false);
        c.folder = (base_ / name).lexically_normal().string();
        answer = MakeFolder(c) ? FolderAnswer(Absolute(c.folder)) : FolderRefusal(c.failure);
    } else {
        answer = FolderAnswer("");
    }
    Child& child = children_[i];
    // One short line on an empty socket: it fits at once; a run that is gone is not waited on.
    if (child.answerFd >= 0 &&
        send(child.answerFd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        close(child.answerFd);
        child.answerFd = -1;
    }
}

void ClassSetRun::ReadFrom(std::size_t i, int which) {
    Child& child = children_[i];
    char buf[4096];
    for (;;) {
        const ssize_t n = read(child.fds[which], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            if (!child.partial[which].empty()) Line(i, which, child.partial[which]);
            child.partial[which].clear();
            close(child.fds[which]);
            child.fds[which] = -1;
            return;
        }
        std::string& part = child.partial[which];
        part.append(buf, static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (std::size_t nl; (nl = part.find('\n', at)) != std::string::npos; at = nl + 1)
            Line(i, which, part.substr(at, nl - at));
        part.erase(0, at);
        // A line without end is cut, not kept growing.
        if (part.size() > 65536) {
            Line(i, which, part);
            part.clear();
        }
    }
}

void ClassSetRun::Ended(std::size_t i) {
    Child& child = children_[i];
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ClassCalculator& c = set_[i];
    c.code = WIFEXITED(status)     ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : 1;
    c.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    c.end = Clock::now();
    c.state = ClassCalculator::State::Ended;
    child.pid = -1;
    if (child.answerFd >= 0) close(child.answerFd);
    child.answerFd = -1;
    --running_;
}

void ClassSetRun::Loop() {
    const std::size_t jobs =
        options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs) : set_.size();
    std::size_t next = 0;
    bool forwarded = false;
    Draw(true);
    for (;;) {
        while (!Interrupted() && next < set_.size() && running_ < jobs)
            Start(next++);
        if (Interrupted() && !forwarded) {
            // Each run stops as at its own Ctrl-C: lines released, no file left half written.
            forwarded = true;
            for (const Child& child : children_) {
                if (child.pid > 0) kill(child.pid, SIGINT);
            }
        }
        if (running_ == 0 && (next >= set_.size() || Interrupted())) break;

        std::vector<pollfd> polled;
        std::vector<std::pair<std::size_t, int>> owners;
        if (!forwarded && StopFd() >= 0) {
            polled.push_back({StopFd(), POLLIN, 0});
            owners.emplace_back(set_.size(), 0);
        }
        for (std::size_t i = 0; i < children_.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                if (children_[i].fds[k] < 0) continue;
                polled.push_back({children_[i].fds[k], POLLIN, 0});
                owners.emplace_back(i, k);
            }
        }
        const int ready = poll(polled.data(), polled.size(), terminal_ ? 100 : 1000);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t p = 0; ready > 0 && p < polled.size(); ++p) {
            const auto [i, k] = owners[p];
            if (i == set_.size() || polled[p].revents == 0) continue;
            ReadFrom(i, k);
        }
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const Child& child = children_[i];
            if (child.pid > 0 && child.fds[0] < 0 && child.fds[1] < 0 && child.fds[2] < 0) Ended(i);
        }
        Draw(false);
    }
    for (std::size_t i = next; i < set_.size(); ++i) {
        set_[i].code = 130;
        set_[i].state = ClassCalculator::State::Ended;
    }
    Draw(true);
}

int ClassSetRun::Run() {
    if (!command_.needsCable) {
        std::fprintf(stderr, "quenbix-cli: %s takes no cable, so no class set either.\n",
                     command_.name);
        return 2;
    }
    if (const int code = Prepare(); code != 0) return code;
    Loop();
    for (const ClassListEntry& e : list_.entries) {
        if (NamesCable(e.cable)) continue;
        bool told = false;
        for (const ClassCalculator& c : set_)
            told = told || SameCalculatorId(e.cable, c.calcId);
        if (!told)
            std::fprintf(stderr,
                         "Note: the class list names the ID %s (%s), which no calculator "
                         "told.\n",
                         Printable(e.cable).c_str(), e.name.c_str());
    }
    if (shape_.tableOutput && !json_) {
        PrintCombinedOutput(stdout, set_, shape_.headed);
        std::fflush(stdout);
    }
    if (!options_.quiet || json_) {
        // The progress lines already say how each ended.
        if (!options_.quiet) PrintSummary(stderr, set_);
    }
    if (json_) std::fputs(SummaryJson(command_.name, set_).c_str(), stdout);
    std::fflush(stdout);
    if (Interrupted()) return 130;
    for (const ClassCalculator& c : set_) {
        if (c.code != 0) return 1;
    }
    return 0;
}

} // namespace

int RunClassSet(CliOptions& options, const CommandInfo& command, OneCableRun run) {
    return ClassSetRun(options, command, run).Run();
}

} // namespace quenbix::cli
