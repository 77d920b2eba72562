// The daemon and the monitor read a fan's limits with one decoder: fpe2
// unsigned, as the kernel's driver does, so bytes 80 00 are 8192 rpm to both
// (read signed, they were -8192 to the daemon).
#include <gtest/gtest.h>

#include <csignal>

#include "fand_fixture.h"
#include "text_file.h"

namespace orvex::fand::test {
namespace {

using SharedDecoding = FandTest;

TEST_F(SharedDecoding, TheDaemonAndTheMonitorReadAFanMaximumOfBytes8000Alike) {
    useShippedProfile("macbookpro-2fan.txt");
    writeHex("F0Mx", "8000");
    // At the top of its curve the fan is driven to its maximum.
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[0, 100], [100, 100]]\n");
    auto fand = start({"--verbose", "--dry-run"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(std::chrono::seconds(5)), 0);
    EXPECT_EQ(fand->out().substr(0, fand->out().find(" (")), "fan 0: 8192 rpm") << fand->out();

    const auto textfile = dir_ / "smc.prom";
    orvex::test::ChildProcess monitor(MONITOR_PROGRAM, "monitor", dir_, {"--once", "--prometheus", textfile.string()});
    EXPECT_EQ(monitor.wait(), 0) << monitor.err();
    EXPECT_NE(orvex::test::readFile(textfile).find("node_hwmon_fan_max_rpm{chip=\"smc\",sensor=\"fan1\"} 8192\n"),
              std::string::npos)
        << orvex::test::readFile(textfile);
}

}  // namespace
}  // namespace orvex::fand::test
