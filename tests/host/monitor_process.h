// Runs smc-monitor as a child process with its output in files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace orvex::monitor::test {

using orvex::test::fileBeingRead;
using orvex::test::isEnding;
using orvex::test::Launch;

class MonitorProcess : public orvex::test::ChildProcess {
public:
    // Starts the monitor with `args`; standard output and error go to
    // monitor.out and monitor.err in `dir`.
    MonitorProcess(const std::filesystem::path &dir, const std::vector<std::string> &args, const Launch &launch = {})
        : ChildProcess(MONITOR_PROGRAM, "monitor", dir, args, launch) {}
};

// Runs the monitor to its end.
struct Finished {
    int status;
    std::string out, err;
};
Finished runMonitor(const std::filesystem::path &dir, const std::vector<std::string> &args);

}  // namespace orvex::monitor::test
