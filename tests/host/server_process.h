// A server a test starts, stopped however the test ends: SIGTERM, then
// SIGKILL when it has not ended within a bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace orvex::monitor::test {

class ServerProcess {
public:
    static constexpr std::chrono::seconds kStopBound{5};

    // Starts `program` with `args`, its output in NAME.out and NAME.err in `dir`.
    ServerProcess(const std::filesystem::path &program, const std::string &name, const std::filesystem::path &dir,
                  const std::vector<std::string> &args)
        : process_(program.string(), name, dir, args) {}
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    bool running() { return process_.wait(std::chrono::milliseconds(0)) == orvex::test::ChildProcess::kStillRunning; }
    // What it wrote on standard error (its log).
    std::string log() const { return process_.err(); }

private:
    orvex::test::ChildProcess process_;  // kills what is still running when it goes
};

using orvex::test::programOnPath;

}  // namespace orvex::monitor::test
