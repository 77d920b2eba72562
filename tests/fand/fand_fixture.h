// smc-fand as a child process on an emulated SMC (or the FUSE fake of the
// applesmc driver): a copy of a shipped profile, a configuration and a
// state file in the test's scratch folder, temperatures moved through the
// access layer, and the keys the daemon writes read back.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_device_fixture.h"
#include "smc.h"

namespace orvex::fand::test {

class FandTest : public orvex::test::FakeDeviceTest {
protected:
    FandTest();

    // The shipped profile `name` with `extra` lines (fault directives) after it.
    void useShippedProfile(const std::string &name, const std::string &extra = "");
    // Adds `lines` (fault directives) to the profile as it is now.
    void appendToProfile(const std::string &lines) const;
    void writeConfig(const std::string &text) const;

    // Starts the daemon with --config (when one was written), --state and `args`.
    std::unique_ptr<orvex::test::ChildProcess> start(const std::vector<std::string> &args = {}) const;
    // Runs it to its end with exactly `args`.
    struct Finished {
        int status;
        std::string out, err;
    };
    Finished runToEnd(const std::vector<std::string> &args) const;

    // Through the access layer on the device SMC_DEVICE names now.
    void setCelsius(const char *key, double celsius) const;
    SMCValue read(const char *key) const;
    int rpm(const char *key) const;
    std::string hex(const char *key) const;
    // Writes `bytes` (hex digits) to `key` in its own type, as another
    // program (or a killed run of the daemon) would.
    void writeHex(const char *key, const std::string &bytes) const;

    // Driver calls of process `pid` in the trace: command `cmd` on `key`.
    size_t callsOf(pid_t pid, const std::string &cmd, const std::string &key) const;
    // Waits until the daemon has read `key` `decisions` more times, so it has
    // decided on what the test wrote before.
    void waitForDecisions(pid_t pid, const std::string &key, size_t decisions = 3) const;

    static bool eventually(const std::function<bool()> &done,
                           std::chrono::milliseconds bound = std::chrono::seconds(10));

    std::filesystem::path config_, state_;
};

}  // namespace orvex::fand::test
