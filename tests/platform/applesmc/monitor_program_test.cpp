// smc-monitor prints the same sample on the fake of the driver's files as
// on the emulator, for each machine on each kernel's layout: as root over
// the key table, and as a user without root over the fan and temperature
// files (the monitor shows whole degrees and whole rpm, which both views give).
#include "as_user.h"
#include "fake_device_fixture.h"
#include "kernel_layout_cases.h"
#include "monitor_process.h"
#include "requirements.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvex::test;
using orvex::monitor::test::Launch;
using orvex::monitor::test::MonitorProcess;

namespace {

struct MonitorRun {
    std::string out, err;
    int status;
};

// The JSON object without its time, which differs between runs.
std::string withoutTime(std::string json) {
    const std::string time = "{\"time\":";
    if (json.rfind(time, 0) == 0) json.erase(1, json.find(','));
    return json;
}

// One sample as a table and one as JSON.
std::vector<MonitorRun> samples(const std::filesystem::path &dir, std::optional<uid_t> user) {
    std::vector<MonitorRun> runs;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--once"}, {"--once", "--json"}}) {
        MonitorProcess monitor(dir, args, Launch{.user = user});
        int status = monitor.wait();
        runs.push_back({withoutTime(monitor.out()), monitor.err(), status});
    }
    return runs;
}

std::string transcript(const std::vector<MonitorRun> &runs) {
    std::string text;
    for (const MonitorRun &r : runs)
        text += "$ smc-monitor\n" + r.out + (r.err.empty() ? "" : "stderr: " + r.err) + "exit " +
                std::to_string(r.status) + "\n";
    return text;
}

// The emulator's samples with no fan: the view of a kernel whose fan files
// refuse this machine's fan keys, which the stand-in names once per run.
std::vector<MonitorRun> withoutFans(std::vector<MonitorRun> runs) {
    for (MonitorRun &r : runs) {
        if (size_t json = r.out.find("\"fans\":["); json != std::string::npos)
            r.out.replace(json, r.out.rfind(']') + 1 - json, "\"fans\":[]");
        else if (size_t table = r.out.find("Fans\n"); table != std::string::npos)
            r.out.replace(table, std::string::npos, "Fans\n  (none)\n");
        r.err = kUndecodableFansNote;
    }
    return runs;
}

class MonitorOnEachLayout : public FakeDeviceTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MonitorOnEachLayout, PrintsTheEmulatorsSample) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    const LayoutCase &c = GetParam();
    const std::string profile = readFile(std::string(SMC_PROFILE_DIR "/") + c.machine->profile);
    useProfile(profile);
    MOUNT_FAKE(c.fakeOptions(), c.driver);
    useProfile(c.emulatedProfile(profile));  // for the emulator, as the driver shows it
    chmod(dir_.c_str(), 0755);               // let the user reach the mount point
    std::vector<MonitorRun> emulatedRuns;
    std::string emulated = onEmulator([&] {
        emulatedRuns = samples(dir_, std::nullopt);
        return transcript(emulatedRuns);
    });
    // Both fans, named "Fan 0" and "Fan 1" on the T2 laptop (no F%dID).
    EXPECT_NE(emulated.find(c.machine == &kT2Laptop ? "\"fans\":[{\"name\":\"Fan 0\",\"rpm\":2530},{\"name\":\"Fan 1\""
                                                    : "\"fans\":[{\"name\":\"Left\",\"rpm\":2160},{\"name\":\"Right\""),
              std::string::npos)
        << emulated;
    EXPECT_EQ(onFake([&] { return transcript(samples(dir_, std::nullopt)); }), emulated) << "as root";
    EXPECT_EQ(onFake([&] { return transcript(samples(dir_, kNobody)); }),
              c.fanFilesFail ? transcript(withoutFans(emulatedRuns)) : emulated)
        << "without root";
}

INSTANTIATE_TEST_SUITE_P(Kernels, MonitorOnEachLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &tested) { return layoutCaseName(tested.param); });

}  // namespace
