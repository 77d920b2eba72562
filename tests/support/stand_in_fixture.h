// Test fixtures: a scratch folder with a profile that the IOKit stand-in serves
// as its device (SMC_DEVICE: the emulator, unless a test picks another), the
// driver-call trace the stand-in writes (SMC_TRACE), and captured output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "text_file.h"

namespace orvex::test {

// Sets an environment variable for the fixture's lifetime, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string> &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// One line of the trace, as its name=value fields (key without its quotes).
using TraceLine = std::map<std::string, std::string>;

// The general fixture: every test gets its own folder (dir_), profile and trace.
class StandInTest : public ScratchFolder {
protected:
    StandInTest();

    // Writes `text` as the profile and selects it as the device.
    void useProfile(const std::string &text);
    std::string profileText() const { return readFile(profile_); }

    // All trace lines, or only those of one op ("call", "open", "close").
    std::vector<TraceLine> trace(const std::string &op = "") const;
    std::vector<TraceLine> calls() const { return trace("call"); }
    // The calls as "cmd:key" words, e.g. {"9:TC0D", "5:TC0D"}.
    std::vector<std::string> callSummary() const;
    void clearTrace() const;

    std::filesystem::path profile_;
    std::filesystem::path trace_;
    ScopedEnv device_;
    ScopedEnv traceEnv_;
};

// Runs `body` with standard output captured and returns what it printed.
template <typename Body>
std::string capturedStdout(Body body) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Same for standard error.
template <typename Body>
std::string capturedStderr(Body body) {
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    body();
    std::fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace orvex::test
