// Runs one of the project's programs as a child process with its output in
// files (or standard output in a pipe).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

// How the program is started, beyond its arguments.
struct Launch {
    // Run as this user (and the group of the same number), without SMC_TRACE:
    // the trace file is the test's.
    std::optional<uid_t> user;
    // Standard output into a pipe, read with readLines() and closed with
    // closeOutput(), instead of a file.
    bool outputToPipe = false;
};

class ChildProcess {
public:
    // wait()'s result when the program had not ended in time.
    static constexpr int kStillRunning = -1;

    // Starts `program` with `args`; standard output and error go to the
    // files NAME.out and NAME.err in `dir`. The environment is the test's own
    // (SMC_DEVICE, SMC_TRACE).
    ChildProcess(const std::string &program, const std::string &name, const std::filesystem::path &dir,
                 const std::vector<std::string> &args, const Launch &launch = {});
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Waits up to `bound` for the end; the exit status, 128 + signal number,
    // or kStillRunning.
    int wait(std::chrono::milliseconds bound = std::chrono::seconds(30));
    void signal(int number) const;
    pid_t pid() const { return pid_; }
    // Waits (up to ten seconds) until standard output holds `lines` lines.
    bool waitForLines(size_t lines) const;
    // Waits (up to ten seconds) until standard error holds `lines` lines.
    bool waitForErrorLines(size_t lines) const;

    std::string out() const;
    std::string err() const;

    // With Launch::outputToPipe: reads until `lines` lines have come (up to
    // ten seconds) and returns all read so far; closeOutput() closes the
    // test's end, as a reader that has had enough.
    std::string readLines(size_t lines);
    void closeOutput();

private:
    std::filesystem::path out_, err_;
    int pipe_ = -1;  // the read end, with Launch::outputToPipe
    std::string piped_;
    pid_t pid_ = -1;
    int status_ = kStillRunning;
};

// Whether the process has ended or is ending: a zombie, or its main thread
// has SIGKILL pending, as exit() from another thread leaves it while the
// main thread still waits in the kernel (from /proc/PID/status).
bool isEnding(pid_t pid);

// The file the process's main thread is blocked reading now, or an empty
// path (from /proc: the system call it is in and that call's descriptor).
std::filesystem::path fileBeingRead(pid_t pid);

// `name` in a folder of PATH, or an empty path.
std::filesystem::path programOnPath(const std::string &name);

}  // namespace orvex::test
