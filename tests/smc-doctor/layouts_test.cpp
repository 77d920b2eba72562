// smc-doctor on the FUSE fake of each kernel's driver files, serving each
// shipped profile: the whole output compared with its golden file in
// expected/ (SMC_REFRESH_GOLDEN=1 rewrites them), the problems named, the
// exit status; and a driver that stops answering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "doctor_fixture.h"
#include "fake/fake_layout.h"
#include "fake_device_fixture.h"
#include "golden_file.h"
#include "switch_user.h"

using orvex::test::DoctorRun;
using orvex::test::DoctorTest;
using orvex::test::FakeMount;
using orvex::test::problemIds;
namespace fs = std::filesystem;

namespace {

struct LayoutRun {
    const char *name;  // the golden file's name
    const char *profile;
    const char *layout;  // the fake's --layout, or "kernel" for the kernel's own mainline driver
    const char *product;
    const char *release;
    const char *fandConfig;  // fand.toml's text, nullptr for none
    std::vector<std::string> ids;
    int status;
};

const LayoutRun kRuns[] = {
    {"macbookpro-2fan-mainline", "macbookpro-2fan.txt", "mainline", "MacBookPro10,1", "6.12.12-amd64", nullptr, {}, 0},
    {"macbookpro-2013-mainline", "macbookpro-2013.txt", "mainline", "MacBookPro11,1", "6.12.12-amd64", nullptr, {}, 0},
    {"macbookpro-2fan-kernel", "macbookpro-2fan.txt", "kernel", "MacBookPro10,1", "6.12.12-amd64", nullptr, {}, 0},
    {"macbookpro-t2-kernel",
     "macbookpro-t2.txt",
     "kernel",
     "MacBookPro16,1",
     "6.12.12-amd64",
     nullptr,
     {"mainline-on-t2"},
     1},
    {"macbookpro-t2-t2", "macbookpro-t2.txt", "t2", "MacBookPro16,1", "6.12.12-t2", nullptr, {}, 0},
    {"macbookpro-t2-mainline-on-t2",
     "macbookpro-t2.txt",
     "mainline-on-t2",
     "MacBookPro16,1",
     "6.12.12-amd64",
     nullptr,
     {"mainline-on-t2"},
     1},
    {"macbookpro-2fan-7.3",
     "macbookpro-2fan.txt",
     "7.3",
     "MacBookPro10,1",
     "7.3.0-amd64",
     "method = \"target\"\n",
     {"renamed-files"},
     0},
    {"macbookpro-t2-7.3", "macbookpro-t2.txt", "7.3", "MacBookPro16,1", "7.3.0-amd64", nullptr, {"mainline-on-t2"}, 1},
    {"macbookpro-2fan-3.x-unsigned",
     "macbookpro-2fan.txt",
     "3.x-unsigned",
     "MacBookPro10,1",
     "3.2.0-4-amd64",
     nullptr,
     {},
     0},
    {"macbookpro-t2-macsmc",
     "macbookpro-t2.txt",
     "macsmc",
     "MacBookPro16,1",
     "6.15.0-t2",
     "method = \"minimum\"\n",
     {"minimum-on-targets-only"},
     1},
    {"macbookpro-t2-macsmc-fan-control-off",
     "macbookpro-t2.txt",
     "macsmc-fan-control-off",
     "MacBookPro16,1",
     "6.15.0-t2",
     "method = \"target\"\n",
     {"fan-control-off"},
     1},
};

void PrintTo(const LayoutRun &run, std::ostream *os) { *os << run.name; }

// Where the system has the driver's folder for the fake's layout.
std::string deviceFolder(const orvex::test::FakeLayout &layout) {
    if (layout.driver == orvex::test::DriverKind::macsmc) return "/sys/devices/platform/macsmc_hwmon";
    return layout.acpiDevice ? orvex::test::kAcpiFolder : orvex::test::kPlatformFolder;
}

class DoctorOnFake : public DoctorTest {
protected:
    // Mounts the fake in the driver's folder under the root and, where its
    // files are in a hwmon folder, links the hwmon class entry to it.
    void mount(const char *profile, const char *layoutName) {
        if (std::string(layoutName) == "kernel") {
            fake_.emplace(fs::path(SMC_PROFILE_DIR) / profile, root().string() + orvex::test::kPlatformFolder,
                          std::vector<std::string>{}, orvex::test::Driver::kernel);
            loadModule("applesmc");
            return;
        }
        const orvex::test::FakeLayout *layout = orvex::test::findLayout(layoutName);
        ASSERT_NE(layout, nullptr) << layoutName;
        const std::string folder = deviceFolder(*layout);
        fake_.emplace(fs::path(SMC_PROFILE_DIR) / profile, root().string() + folder,
                      std::vector<std::string>{std::string("--layout=") + layoutName});
        if (std::string(layout->sensorDir) != "/")
            fs::create_directory_symlink(root().string() + folder + "/hwmon/hwmon3", root() / "sys/class/hwmon/hwmon3");
        if (layout->driver == orvex::test::DriverKind::macsmc) {
            loadModule("macsmc_hwmon");
            put("/sys/module/macsmc_hwmon/parameters/fan_control", layout->fanControl ? "Y\n" : "N\n");
        } else {
            loadModule("applesmc");
        }
    }

    std::optional<FakeMount> fake_;
};

class DoctorLayouts : public DoctorOnFake, public ::testing::WithParamInterface<LayoutRun> {};

TEST_P(DoctorLayouts, SaysWhatTheDriverOffers) {
    const LayoutRun &r = GetParam();
    machine(r.product, "Apple Inc.", r.release, "#1 SMP PREEMPT_DYNAMIC Tue May 5 10:00:00 UTC 2026");
    if (r.fandConfig) put("/etc/orvex-smc/fand.toml", r.fandConfig);
    mount(r.profile, r.layout);
    REQUIRE_FAKE(*fake_);
    DoctorRun text = run();
    orvex::test::expectGolden(fs::path(DOCTOR_EXPECTED) / (std::string(r.name) + ".txt"), text.out);
    EXPECT_EQ(text.status, r.status);
    EXPECT_EQ(text.err, "");
    DoctorRun json = run({"--json"});
    EXPECT_EQ(problemIds(json.out), r.ids) << json.out;
    EXPECT_EQ(json.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DoctorLayouts, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<LayoutRun> &run) {
                             std::string name = run.param.name;
                             for (char &c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

// The same run as a user: the key table and the writes need root.
TEST_F(DoctorOnFake, AsAUser) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    machine("MacBookPro10,1", "Apple Inc.");
    mount("macbookpro-2fan.txt", "mainline");
    REQUIRE_FAKE(*fake_);
    DoctorRun text = run({}, orvex::test::kNobody);
    orvex::test::expectGolden(fs::path(DOCTOR_EXPECTED) / "macbookpro-2fan-mainline-user.txt", text.out);
    EXPECT_EQ(text.status, 1);
}

// The JSON holds the same findings as the text, line for line.
TEST_F(DoctorOnFake, JsonHoldsTheTextsFindings) {
    machine("MacBookPro16,1", "Apple Inc.");
    mount("macbookpro-t2.txt", "mainline-on-t2");
    REQUIRE_FAKE(*fake_);
    DoctorRun text = run(), json = run({"--json"});
    auto report = nlohmann::ordered_json::parse(json.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json.out;
    std::string lines;
    for (const auto &[name, value] : report["findings"].items()) lines += name + ": " + value.get<std::string>() + "\n";
    for (const auto &problem : report["problems"])
        lines += "\n" + problem["severity"].get<std::string>() + " (" + problem["id"].get<std::string>() +
                 "): " + problem["what"].get<std::string>() + "\n  cause: " + problem["cause"].get<std::string>() +
                 "\n  fix: " + problem["fix"].get<std::string>() + "\n";
    EXPECT_EQ(lines, text.out);
}

// A driver whose reads do not return: the program says so within its
// bound, naming the file, and exits 1 once the driver lets its reader go.
TEST_F(DoctorOnFake, DriverThatStopsAnswering) {
    machine("MacBookPro10,1", "Apple Inc.");
    mount("macbookpro-2fan.txt", "mainline");
    REQUIRE_FAKE(*fake_);
    const fs::path hang = root().string() + orvex::test::kPlatformFolder + "/.hang";
    orvex::test::writeFile(hang, "1");
    orvex::test::ChildProcess doctor(DOCTOR_PROGRAM, "jammed", dir_, {"--json"});
    // The report comes while the driver still holds the read that timed out.
    const bool reported = doctor.waitForLines(1);
    orvex::test::writeFile(hang, "0");
    ASSERT_TRUE(reported);
    EXPECT_EQ(doctor.wait(), 1);
    EXPECT_EQ(problemIds(doctor.out()), std::vector<std::string>{"driver-jammed"}) << doctor.out();
    EXPECT_NE(doctor.out().find("reading /sys/devices/platform/applesmc.768/key_count did not come back within 2 s"),
              std::string::npos)
        << doctor.out();
    EXPECT_NE(doctor.out().find("\"fan writes\":\"not known (the driver did not answer)\""), std::string::npos)
        << doctor.out();
}

}  // namespace
