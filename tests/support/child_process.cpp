/*
 * Starts a program with fork and execve, its output sent to files or a pipe, and watches it from
 * the test. The constructor prepares the arguments, environment and output before the fork;
 * afterwards wait() polls for the end and stores it in status_, which tells the destructor whether
 * there is still a child to kill. Output in files is reread until enough lines are there, while
 * output in a pipe is gathered in piped_. The free functions at the end look at other processes
 * through /proc and search PATH.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "stand_in_fixture.h"

extern char **environ;

namespace orvex::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLineWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(5);

// Counts line ends, so an unfinished last line is left out: "a\nb" has one line.
size_t lineCount(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

bool waitUntil(const std::function<bool()> &done) {
    for (auto deadline = Clock::now() + kLineWait; Clock::now() < deadline; std::this_thread::sleep_for(kPoll))
        if (done()) return true;
    // One last check, for a condition that came true during the final sleep.
    return done();
}

// The environment, less SMC_TRACE when `withoutTrace`.
std::vector<std::string> environment(bool withoutTrace) {
    std::vector<std::string> vars;
    for (char **v = environ; *v; ++v)
        if (!withoutTrace || std::string_view(*v).rfind("SMC_TRACE=", 0) != 0) vars.push_back(*v);
    return vars;
}

// The pointers lead into `strings`, which must outlive the list and stay unchanged. execve needs
// the null at the end.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> list;
    for (std::string &s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

ChildProcess::ChildProcess(const std::string &program, const std::string &name, const std::filesystem::path &dir,
                           const std::vector<std::string> &args, const Launch &launch)
    : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environment(launch.user.has_value());
    std::vector<char *> argvList = pointers(argv), envpList = pointers(envp);

    // Emptied before the child starts, so nothing of an earlier run in the
    // same folder is read as this one's.
    for (const auto &file : {out_, err_}) std::ofstream(file, std::ios::trunc);

    // O_CLOEXEC closes both original ends at the exec, while the copy dup2 makes on descriptor 1
    // stays open. The program thus never holds the read end, and closing the test's end leaves it
    // writing to a pipe without a reader.
    int ends[2] = {-1, -1};
    if (launch.outputToPipe && ::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // Everything the child needs is ready: between fork and exec it only
    // makes system calls.
    pid_ = ::fork();
    if (pid_ == 0) {
        int out = launch.outputToPipe ? ends[1] : ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Opened before the switch of user, so that user needs no right to write in the folder.
        int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
        // The user id goes last: once root is given up, the groups can no longer be changed.
        if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 || ::setuid(*launch.user) != 0))
            _exit(126);
        ::execve(argvList[0], argvList.data(), envpList.data());
        // Reached only when execve failed; 126 above stands for a failed preparation.
        _exit(127);
    }
    // While the test held the write end, its reads would never see the end of the output.
    if (launch.outputToPipe) {
        ::close(ends[1]);
        pipe_ = ends[0];
    }
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    // A child already reaped must not be signalled, as its pid may belong to another process by
    // now.
    if (status_ == kStillRunning) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    closeOutput();
}

int ChildProcess::wait(std::chrono::milliseconds bound) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_ != kStillRunning) return status_;
    for (auto deadline = Clock::now() + bound;; std::this_thread::sleep_for(kPoll)) {
        int raw = 0;
        pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A program ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (done < 0 && errno != EINTR) return kStillRunning;
        if (Clock::now() >= deadline) return kStillRunning;
    }
}

void ChildProcess::signal(int number) const { ::kill(pid_, number); }

bool ChildProcess::waitForLines(size_t lines) const {
    return waitUntil([&] { return lineCount(out()) >= lines; });
}

bool ChildProcess::waitForErrorLines(size_t lines) const {
    return waitUntil([&] { return lineCount(err()) >= lines; });
}

std::string ChildProcess::out() const { return readFile(out_); }
std::string ChildProcess::err() const { return readFile(err_); }

// Text adds up over calls, so `lines` counts from the program's first line: readLines(3) after
// readLines(2) waits for one more. The result may hold more lines, as a read takes up to 4096
// bytes, or fewer at the end of output or the deadline.
std::string ChildProcess::readLines(size_t lines) {
    auto deadline = Clock::now() + kLineWait;
    while (pipe_ >= 0 && lineCount(piped_) < lines) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{pipe_, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(pipe_, buffer, sizeof buffer);
        if (n <= 0) break;
        piped_.append(buffer, static_cast<size_t>(n));
    }
    return piped_;
}

void ChildProcess::closeOutput() {
    if (pipe_ >= 0) ::close(pipe_);
    // Makes a second call harmless, such as the destructor's after a test has closed the pipe.
    pipe_ = -1;
}

bool isEnding(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
        // The mask is hexadecimal with signal 1 in the lowest bit, so SIGKILL is bit 8: a value of
        // 100 shifted right by 8 leaves 1.
        if (line.rfind("SigPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGKILL - 1)) & 1;
    }
    return false;
}

std::filesystem::path fileBeingRead(pid_t pid) {
    // "NR ARG0 ARG1 ...": the call's number in decimal, its arguments in hex;
    // "running" or "-1 ..." when the thread is in no call.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    // "running" fails to parse as a number, and -1 matches neither call. For a read, the first
    // argument is the descriptor: 0x3 leads to the link /proc/PID/fd/3.
    if (!(in >> number >> fd) || (number != SYS_read && number != SYS_pread64)) return {};
    std::error_code error;
    auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stol(fd, nullptr, 16)), error);
    return error ? std::filesystem::path() : target;
}

std::filesystem::path programOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace orvex::test
