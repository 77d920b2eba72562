// The fake of the driver's files is "unavailable" only where FUSE is absent,
// so only there may a test skip; a fake that broke fails the test. Started
// by root, it lets other users in.
#include "case_name.h"
#include "fake_device_fixture.h"
#include "requirements.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace orvex::test;
using State = FakeMount::State;

namespace {

// One exit of the fake before its files appeared: `code` and `log` go to stateOfExitedFake as they
// are, and `state` is the answer expected. No fake is started for a row.
struct ExitCase {
    const char *name;
    int code;
    std::string log;
    State state;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExitCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class FakeExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(FakeExit, IsUnavailableOnlyWhenTheMountWasRefused) {
    EXPECT_EQ(stateOfExitedFake(GetParam().code, GetParam().log), GetParam().state) << GetParam().log;
}

// Neither the code nor the text is enough alone: exit 4 with "Operation not permitted" is
// unavailable, but the same words with exit 3, or exit 4 with "Permission denied", are a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeExit,
    ::testing::Values(
        ExitCase{"MountRefusedInAContainer", 4, "fusermount3: mount failed: Operation not permitted\n",
                 State::unavailable},
        ExitCase{"DeviceRefusedInAContainer", 4, "fusermount3: failed to open /dev/fuse: Operation not permitted\n",
                 State::unavailable},
        ExitCase{"AllowOtherWithoutUserAllowOther", 4,
                 "fusermount3: option allow_other only allowed if 'user_allow_other' is set in /etc/fuse.conf\n",
                 State::failed},
        ExitCase{"DeviceNotReadable", 4, "fusermount3: failed to open /dev/fuse: Permission denied\n", State::failed},
        ExitCase{"BadMountPoint", 4, "fuse: bad mount point `/nowhere': No such file or directory\n", State::failed},
        ExitCase{"UnknownOption", 3, "fuse: unknown option(s): `-o bogus'\n", State::failed},
        ExitCase{"RefusedOutsideTheMount", 3, "fuse: Operation not permitted\n", State::failed},
        ExitCase{"ProfileUnreadable", 65, "applesmc_fake: cannot read /x: No such file or directory\n", State::failed},
        ExitCase{"Usage", 64, "usage: applesmc_fake ...\n", State::failed},
        ExitCase{"EndedCleanlyBeforeMounting", 0, "", State::failed},
        ExitCase{"KilledBySignal", -1, "", State::failed}),
    caseName);

// The super-block options of the mount at `mountpoint`, "" if none is there.
std::string mountOptions(const std::filesystem::path &mountpoint) {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point != mountpoint.string()) continue;
        std::string word, options;
        // The number of optional fields varies from mount to mount, so they are skipped up to the
        // lone "-". In "36 25 0:31 / /mnt rw shared:1 - fuse src rw,allow_other" this drops "rw"
        // and "shared:1", and the next three words end with "rw,allow_other".
        while (fields >> word && word != "-") {
        }
        fields >> word >> word >> options;  // type, source, options
        return options;
    }
    return "";
}

class FakeMountTest : public StandInTest {
protected:
    // FNum has to be there even with no fans, since the fake exits at load without it.
    void SetUp() override { useProfile("  FNum  [ui8 ]  (bytes 00)\n"); }
};

TEST_F(FakeMountTest, FakeThatExitsWithAnErrorHasFailed) {
    REQUIRE_OR_SKIP(fuseAbsence().empty(), fuseAbsence());
    // Nothing creates missing.txt, so the fake cannot read its profile and exits with 65.
    FakeMount fake(dir_ / "missing.txt", dir_ / "mnt");
    EXPECT_EQ(fake.state(), State::failed);
    // rfind from position 0 can match only at the start, so the log text after the colon is left
    // open.
    EXPECT_EQ(fake.reason().rfind("applesmc_fake exited with 65: ", 0), 0u) << fake.reason();
}

TEST_F(FakeMountTest, StartedByRootMountsWithAllowOther) {
    REQUIRE_OR_SKIP(geteuid() == 0, "needs root to start the fake as root");
    FakeMount fake(profile_, dir_ / "mnt");
    REQUIRE_FAKE(fake);
    std::string options = mountOptions(fake.dir());
    // The added commas let the option match whole, even when it is first or last in the list.
    EXPECT_NE(("," + options + ",").find(",allow_other,"), std::string::npos) << options;
}

}  // namespace
