// smc-monitor sampling on the FUSE fake while the driver's files go away
// and come back (sysfs at resume, a reload of the module): files made again
// under it change no sample; while the whole folder is gone it says so
// once, and the first sample after it is back (its hwmon folder under
// another number) is the one from before, with no restart.
#include "as_user.h"
#include "fake_device_fixture.h"
#include "monitor_process.h"
#include "requirements.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace orvex::test;
using orvex::monitor::test::Launch;
using orvex::monitor::test::MonitorProcess;

namespace {

// The samples printed so far, each JSON object without its time.
std::vector<std::string> samples(const std::string &out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (size_t comma = line.find(','); line.rfind("{\"time\":", 0) == 0 && comma != std::string::npos)
            line.erase(1, comma);
        lines.push_back(line);
    }
    return lines;
}

struct RemovalCase {
    const char *name;
    std::vector<std::string> options;
    std::optional<uid_t> user;  // root reads the key table where there is one; nobody the sensor files
};
const RemovalCase kCases[] = {
    {"MainlineAsRoot", {}, std::nullopt},
    {"Hwmon73AsRoot", {"--layout=7.3"}, std::nullopt},
    {"Hwmon73WithoutRoot", {"--layout=7.3"}, kNobody},
    {"Macsmc", {"--layout=macsmc"}, std::nullopt},
};

void PrintTo(const RemovalCase &c, std::ostream *out) { *out << c.name; }

class MonitorWhileFilesGo : public FakeDeviceTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(MonitorWhileFilesGo, TheNextSampleAfterTheFilesAreBackIsRight) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    const RemovalCase &c = GetParam();
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE(c.options);
    chmod(dir_.c_str(), 0755);  // let the user reach the mount point
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    MonitorProcess monitor(dir_, {"--interval", "0.1", "--json"}, Launch{.user = c.user});
    ASSERT_TRUE(monitor.waitForLines(1)) << monitor.err();
    const std::string first = samples(monitor.out())[0];
    ASSERT_NE(first.find("\"fans\":[{\"name\":\"Left\",\"rpm\":2160}"), std::string::npos) << first;

    // Every file made again at once, as at resume: every sample the same, nothing said.
    fake_->removal("recreate /");
    size_t printed = samples(monitor.out()).size();
    ASSERT_TRUE(monitor.waitForLines(printed + 3)) << monitor.err();
    for (const std::string &sample : samples(monitor.out())) EXPECT_EQ(sample, first);
    EXPECT_EQ(monitor.err(), "");

    // The folder gone, said once; back with its hwmon folder as hwmon5.
    fake_->removal("remove /");
    ASSERT_TRUE(monitor.waitForErrorLines(1)) << monitor.err();
    printed = samples(monitor.out()).size();
    ASSERT_TRUE(monitor.waitForLines(printed + 3)) << monitor.err();  // samples while it is gone
    EXPECT_NE(samples(monitor.out()).back(), first);
    fake_->removal("restore 5");
    ASSERT_TRUE(monitor.waitForErrorLines(2)) << monitor.err();
    // The sample under way when it was found again may have begun before;
    // the one after began once the folder was back.
    printed = samples(monitor.out()).size();
    ASSERT_TRUE(monitor.waitForLines(printed + 2)) << monitor.err();
    EXPECT_EQ(samples(monitor.out())[printed + 1], first);
    const std::string dir = fake_->dir().string();
    EXPECT_EQ(monitor.err(), "AppleSMC stand-in: applesmc: the driver's files in " + dir +
                                 " are gone; calls fail until they are back\n"
                                 "AppleSMC stand-in: applesmc: the driver's files are back in " +
                                 dir + "\n");

    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MonitorWhileFilesGo, ::testing::ValuesIn(kCases),
                         [](const auto &tested) { return std::string(tested.param.name); });

}  // namespace
