// The device when the driver's files go away and come back (sysfs at
// resume, a reload of the module), on the fake's removals (/.removal): a
// file that fails as a removed one does is opened again once, any other
// failure is the driver's answer; a connection whose whole folder went away
// fails as before while it is gone, says so once, and carries on when it
// is back, its hwmon folder under another number.
#include "as_user.h"
#include "fake_device_fixture.h"
#include "requirements.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"
#include "sys_places.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

// A session of the device and the file behind one of its keys.
struct SessionCase {
    const char *name;
    std::vector<std::string> options;
    const char *key, *file;  // file: its path in the mount
};
const SessionCase kSessions[] = {
    {"KeyTable", {}, "F0Ac", "/key_at_index_data"},
    {"SensorFiles", {"--layout=macsmc"}, "F0Ac", "/hwmon/hwmon3/fan1_input"},
};

// What a handle opened before the file was made again gets, and whether
// the device opens the file again for it: sysfs's removals only.
struct ErrnoCase {
    const char *name;
    bool reopened;
    const char *status;  // the read's, where not reopened
};
const ErrnoCase kErrnos[] = {
    {"ENODEV", true, ""},
    {"ENOENT", true, ""},
    {"ESTALE", true, ""},
    {"EIO", false, "status=e00002ca"},
    {"EINVAL", false, "status=e00002c2"},
};

void PrintTo(const SessionCase &c, std::ostream *out) { *out << c.name; }
void PrintTo(const ErrnoCase &c, std::ostream *out) { *out << c.name; }

class ReopenRule : public FakeDeviceTest, public ::testing::WithParamInterface<std::tuple<SessionCase, ErrnoCase>> {};

TEST_P(ReopenRule, OnlyARemovedFileIsOpenedAgainOnce) {
    REQUIRE_OR_SKIP(geteuid() == 0, "the key table needs root");
    const auto &[session, error] = GetParam();
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE(session.options);
    const std::string file = std::string(session.file).substr(std::string(session.file).rfind('/') + 1);
    std::string first, second;
    unsigned opened = 0, openedAgain = 0;
    std::string err = capturedStderr([&] {
        onFake([&] {
            return onConnection([&](io_connect_t h) {
                first = readTranscript(session.key, h);
                opened = fake_->opens(file);
                fake_->removal(std::string("stale ") + error.name);
                fake_->removal(std::string("recreate ") + session.file);
                second = readTranscript(session.key, h);
                openedAgain = fake_->opens(file);
                return std::string();
            });
        });
    });
    ASSERT_NE(first.find("status=00000000"), std::string::npos) << first;
    if (error.reopened) {
        EXPECT_EQ(second, first);
        EXPECT_EQ(openedAgain, opened + 1);
    } else {
        EXPECT_NE(second.find(error.status), std::string::npos) << second;
        EXPECT_EQ(openedAgain, opened);
    }
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Errnos, ReopenRule,
                         ::testing::Combine(::testing::ValuesIn(kSessions), ::testing::ValuesIn(kErrnos)),
                         [](const auto &tested) {
                             return std::string(std::get<0>(tested.param).name) + "_" + std::get<1>(tested.param).name;
                         });

// A layout, a key read through it and a fan key written through it, and
// the file that write lands in (hwmonN for the hwmon folder's number).
struct LayoutCase {
    const char *name;
    std::vector<std::string> options;
    const char *read, *written, *file;
};
const LayoutCase kLayouts[] = {
    {"Mainline", {}, "TC0P", "F0Mn", "fan1_min"},
    {"Hwmon73", {"--layout=7.3"}, "TC0P", "F0Mn", "hwmonN/fan1_min"},
    {"Macsmc", {"--layout=macsmc"}, "TC0P", "F0Tg", "hwmonN/fan1_target"},
};

void PrintTo(const LayoutCase &c, std::ostream *out) { *out << c.name; }

class FolderRemoval : public FakeDeviceTest, public ::testing::WithParamInterface<LayoutCase> {};

// The folder goes: reads fail as a removed file's do (ENODEV, no device),
// said once; it comes back with its hwmon folder as hwmon4: the next read
// gives the value, and the write goes to the new folder's file.
TEST_P(FolderRemoval, TheConnectionFailsWhileItIsGoneAndCarriesOnWhenItIsBack) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys needs root");
    const LayoutCase &c = GetParam();
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE(c.options);
    std::string before, gone, back, written;
    std::string err = capturedStderr([&] {
        onFake([&] {
            return onConnection([&](io_connect_t h) {
                before = readTranscript(c.read, h);
                fake_->removal("remove /");
                gone = readTranscript(c.read, h) + readTranscript(c.read, h) + readTranscript(c.read, h);
                fake_->removal("restore 4");
                back = readTranscript(c.read, h);
                written = writeTranscript(c.written, "2ee0", h);
                return std::string();
            });
        });
    });
    const std::string failed = std::string(c.read) + " [sp78] size=2 bytes=0000 status=e00002c0\n";
    EXPECT_NE(before.find("status=00000000"), std::string::npos) << before;
    EXPECT_EQ(gone, failed + failed + failed);
    EXPECT_EQ(back, before);
    EXPECT_EQ(written, std::string("write ") + c.written + " 2ee0 status=00000000 \n");
    std::string file = c.file;
    if (file.rfind("hwmonN/", 0) == 0) file.replace(0, 7, "hwmon/hwmon4/");
    EXPECT_EQ(readFile(fake_->dir() / file), "3000\n");
    const std::string dir = fake_->dir().string();
    EXPECT_EQ(err, "AppleSMC stand-in: applesmc: the driver's files in " + dir +
                       " are gone; calls fail until they are back\n"
                       "AppleSMC stand-in: applesmc: the driver's files are back in " +
                       dir + "\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderRemoval, ::testing::ValuesIn(kLayouts),
                         [](const auto &tested) { return std::string(tested.param.name); });

// 7.3's hwmon folder goes while the key table stays, and comes back as
// hwmon4 (a driver loaded again makes it after its own files): writes fail
// as before while it is gone, and the first one after goes to the new folder.
TEST_F(FolderRemoval, TheHwmonFolderComesBackAfterTheKeyTable) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys needs root");
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE({"--layout=7.3"});
    std::string writes;
    std::string err = capturedStderr([&] {
        onFake([&] {
            return onConnection([&](io_connect_t h) {
                writes = writeTranscript("F0Mn", "2ee0", h);
                fake_->removal("remove /hwmon/hwmon3");
                writes += writeTranscript("F0Mn", "2580", h);
                fake_->removal("restore 4");
                return writes += writeTranscript("F0Mn", "2580", h);
            });
        });
    });
    EXPECT_EQ(writes,
              "write F0Mn 2ee0 status=00000000 \n"
              "write F0Mn 2580 status=e00002cf Error: SMCWriteKey() = e00002cf\n\n"
              "write F0Mn 2580 status=00000000 \n");
    EXPECT_EQ(readFile(fake_->dir() / "hwmon/hwmon4/fan1_min"), "2400\n");
    EXPECT_EQ(err, "");
}

// The automatic search finds the driver again as it found it first:
// through /sys/class/hwmon (covered in a child's private mount namespace).
// The driver's folder goes, and comes back as another device folder (a
// second fake) whose hwmon folder has another number, its class entry with it.
class AutomaticSearch : public FakeDeviceTest {};

TEST_F(AutomaticSearch, FindsTheDriverAgainWhereItCameBack) {
    REQUIRE_OR_SKIP(geteuid() == 0, "a private mount namespace needs root");
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    ScopedEnv device("SMC_DEVICE", std::nullopt);
    for (const char *layout : {"--layout=7.3", "--layout=macsmc"}) {
        SCOPED_TRACE(layout);
        fake_.reset();
        MOUNT_FAKE({layout});
        FakeMount back(profile_, dir_ / "back", {layout, "--hwmon=8"});
        REQUIRE_FAKE(back);
        const std::filesystem::path first = std::filesystem::canonical(fake_->dir());
        const std::filesystem::path second = std::filesystem::canonical(back.dir());
        auto entry = [&](unsigned n) { return "/sys/class/hwmon/hwmon" + std::to_string(n); };
        std::string outcome = fromChild(
            [&] {
                if (std::string problem = privateMounts(); !problem.empty()) throw std::runtime_error(problem);
                if (std::string problem = coverPlaces(); !problem.empty()) throw std::runtime_error(problem);
                std::filesystem::create_symlink(first / "hwmon/hwmon3", entry(3));
                std::string reads;
                std::string err = capturedStderr([&] {
                    reads = onConnection([&](io_connect_t h) {
                        std::string text = readTranscript("TC0P", h);
                        fake_->removal("remove /");
                        std::filesystem::remove(entry(3));
                        text += readTranscript("TC0P", h);
                        std::filesystem::create_symlink(second / "hwmon/hwmon8", entry(8));
                        return text + readTranscript("TC0P", h);
                    });
                });
                return reads + err;
            },
            std::chrono::seconds(20));
        const std::string read = "TC0P [sp78] size=2 bytes=2e40 status=00000000\n";
        EXPECT_EQ(outcome, read + "TC0P [sp78] size=2 bytes=0000 status=e00002c0\n" + read +
                               "AppleSMC stand-in: applesmc: the driver's files in " + first.string() +
                               " are gone; calls fail until they are back\n"
                               "AppleSMC stand-in: applesmc: the driver's files are back in " +
                               second.string() + "\n");
    }
}

}  // namespace
