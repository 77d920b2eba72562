// Runs smc-monitor as a child process with its output in files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::monitor::test {

class MonitorProcess {
public:
    // Starts the monitor with `args`; standard output and error go to files
    // in `dir`. The environment is the test's own (SMC_DEVICE, SMC_TRACE).
    MonitorProcess(const std::filesystem::path &dir, const std::vector<std::string> &args);
    ~MonitorProcess();  // kills a child still running
    MonitorProcess(const MonitorProcess &) = delete;
    MonitorProcess &operator=(const MonitorProcess &) = delete;

    // Waits for the end; the exit status, or 128 + signal number.
    int wait();
    void signal(int number) const;
    // Waits (up to ten seconds) until standard output holds `lines` lines.
    bool waitForLines(size_t lines) const;

    std::string out() const;
    std::string err() const;

private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs the monitor to its end.
struct Finished {
    int status;
    std::string out, err;
};
Finished runMonitor(const std::filesystem::path &dir, const std::vector<std::string> &args);

}  // namespace orvex::monitor::test
