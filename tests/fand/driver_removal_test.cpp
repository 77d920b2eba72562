// The daemon on the FUSE fake while the driver's files go away and come
// back (sysfs at resume, a reload of the module): files made again under it
// change nothing; a whole folder gone hands the fan back after three
// decisions without a reading, and once the folder is back (its hwmon
// folder under another number) the next decision takes the fan up again and
// writes it through the new folder's file, with no restart.
#include <signal.h>

#include <algorithm>
#include <string>

#include "fand_fixture.h"

using namespace orvex::fand::test;

namespace {

class DriverRemoval : public FandTest {};

constexpr auto kStopBound = std::chrono::seconds(5);

size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

size_t lines(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST_F(DriverRemoval, TheDaemonCarriesOnAndWritesTheFanAgainThroughTheFolderThatCameBack) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    const struct {
        const char *layout, *method;
        bool inHwmon;      // the fan files are in the hwmon folder
        const char *file;  // the one the fan's speed is written to
    } cases[] = {
        {"--layout=mainline", "minimum", false, "fan1_min"},
        {"--layout=7.3", "minimum", true, "fan1_min"},
        {"--layout=macsmc", "target", true, "fan1_target"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        useShippedProfile("macbookpro-2fan.txt");
        setCelsius("TC0P", 65);
        fake_.reset();
        MOUNT_FAKE({c.layout});
        auto file = [&](unsigned hwmon) {
            const std::string folder = c.inHwmon ? "hwmon/hwmon" + std::to_string(hwmon) : ".";
            return orvex::test::readFile(fake_->dir() / folder / c.file);
        };
        writeConfig(std::string("interval = 0.5\nmethod = \"") + c.method +
                    "\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
        orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
        auto fand = start({"--verbose"});
        const std::string decided = "fan 0: 4158 rpm (TC0P 65.0 °C)\n";
        ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
        EXPECT_EQ(file(3), "4158\n");

        // Every file made again at once, as at resume: nothing to say or write.
        fake_->removal("recreate /");
        waitForDecisions(fand->pid(), "TC0P");
        EXPECT_EQ(fand->out(), decided);
        EXPECT_EQ(fand->err(), "");

        // The folder gone: said once, and the fan handed back (which fails too).
        fake_->removal("remove /");
        ASSERT_TRUE(eventually([&] { return fand->err().find("handed back") != std::string::npos; })) << fand->err();
        const std::string dir = fake_->dir().string();
        EXPECT_EQ(occurrences(fand->err(), "AppleSMC stand-in: applesmc: the driver's files in " + dir +
                                               " are gone; calls fail until they are back\n"),
                  1u)
            << fand->err();

        // Back, the hwmon folder now hwmon6: taken up and written there.
        fake_->resetOps();
        fake_->removal("restore 6");
        ASSERT_TRUE(fand->waitForLines(2)) << fand->err();
        EXPECT_EQ(fand->out(), decided + decided);
        EXPECT_EQ(file(6), "4158\n");
        EXPECT_GE(fake_->ops()[std::string("write ") + c.file], 1u);
        const std::string err = fand->err();
        EXPECT_EQ(occurrences(err, "AppleSMC stand-in: applesmc: the driver's files are back in " + dir + "\n"), 1u)
            << err;
        EXPECT_NE(err.find("fan 0: TC0P reads again: taken up from the SMC\n"), std::string::npos) << err;
        EXPECT_NE(err.find("fan 0: read back again\n"), std::string::npos) << err;
        // gone, the read-back failing, handed back, back, read back again, taken up
        EXPECT_EQ(lines(err), 6u) << err;

        // Still the same process, which gives the fan back through the new folder.
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
        EXPECT_FALSE(std::filesystem::exists(state_));
    }
}
