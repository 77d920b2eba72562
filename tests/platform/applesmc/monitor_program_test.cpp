// smc-monitor prints the same sample on the fake of the driver's files as
// on the emulator, for each machine on each kernel's layout: as root over
// the key table, and as a user without root over the fan and temperature
// files (the monitor shows whole degrees and whole rpm, which both views give).
#include "as_user.h"
#include "fake_mount.h"
#include "kernel_layout_cases.h"
#include "monitor_process.h"
#include "requirements.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace orvex::test;
using orvex::monitor::test::Launch;
using orvex::monitor::test::MonitorProcess;

namespace {

// One sample as a table and one as JSON, each with what it said on
// standard error and its exit status; the JSON's time is left out.
std::string samples(const std::filesystem::path &dir, std::optional<uid_t> user) {
    std::string text;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--once"}, {"--once", "--json"}}) {
        MonitorProcess monitor(dir, args, Launch{.user = user});
        int status = monitor.wait();
        text += "$ smc-monitor " + args.back() + "\n" +
                std::regex_replace(monitor.out(), std::regex("^\\{\"time\":[0-9]+,"), "{") +
                (monitor.err().empty() ? "" : "stderr: " + monitor.err()) + "exit " + std::to_string(status) + "\n";
    }
    return text;
}

// The emulator's samples with no fan: the view of a kernel whose fan files
// refuse this machine's fan keys, which the stand-in names once per sample.
std::string withoutFans(std::string text) {
    text = std::regex_replace(text, std::regex("Fans\n(  .* rpm\n)+"), "Fans\n  (none)\n");
    text = std::regex_replace(text, std::regex("\"fans\":\\[[^\\]]*\\]"), "\"fans\":[]");
    return std::regex_replace(text, std::regex("exit 0\n"),
                              std::string("stderr: ") + kUndecodableFansNote + "exit 0\n");
}

class MonitorOnEachLayout : public FakeDeviceTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MonitorOnEachLayout, PrintsTheEmulatorsSample) {
    REQUIRE_OR_SKIP(geteuid() == 0, "needs root to switch to another user");
    const LayoutCase &c = GetParam();
    useProfile(readFile(std::string(SMC_PROFILE_DIR "/") + c.machine->profile));
    MOUNT_FAKE(c.fakeOptions());
    chmod(dir_.c_str(), 0755);  // let the user reach the mount point
    std::string emulated = onEmulator([&] { return samples(dir_, std::nullopt); });
    // Both fans, named "Fan 0" and "Fan 1" on the T2 laptop (no F%dID).
    EXPECT_NE(emulated.find(c.machine == &kT2Laptop ? "\"fans\":[{\"name\":\"Fan 0\",\"rpm\":2530},{\"name\":\"Fan 1\""
                                                    : "\"fans\":[{\"name\":\"Left\",\"rpm\":2160},{\"name\":\"Right\""),
              std::string::npos)
        << emulated;
    EXPECT_EQ(onFake([&] { return samples(dir_, std::nullopt); }), emulated) << "as root";
    EXPECT_EQ(onFake([&] { return samples(dir_, kNobody); }), c.fanFilesFail ? withoutFans(emulated) : emulated)
        << "without root";
}

INSTANTIATE_TEST_SUITE_P(Kernels, MonitorOnEachLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return layoutCaseName(info.param); });

}  // namespace
