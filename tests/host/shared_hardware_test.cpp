// The emulated SMC is one piece of hardware for every process on it: a
// running smc-monitor shows what `smc -w` wrote while it ran.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "monitor_process.h"
#include "smc_program.h"
#include "stand_in_fixture.h"

namespace orvex::monitor {
namespace {

using orvex::test::readFile;
using test::MonitorProcess;

// The rpm of the fan named `name` in each JSON sample line of `text`.
std::vector<int> fanRpms(const std::string &text, const std::string &name) {
    std::vector<int> rpms;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        int rpm = -1;
        const nlohmann::json sample = nlohmann::json::parse(line);
        for (const auto &fan : sample["fans"])
            if (fan["name"] == name) rpm = fan["rpm"];
        rpms.push_back(rpm);
    }
    return rpms;
}

class SharedHardware : public orvex::test::StandInTest {};

TEST_F(SharedHardware, RunningMonitorShowsAFanSpeedWrittenBySmc) {
    useProfile(readFile(SHIPPED_PROFILE));
    // Samples further apart than the 100 ms within which a write shows, so
    // each one starts from the file as it is.
    MonitorProcess monitor(dir_, {"--json", "--interval", "0.25"});
    ASSERT_TRUE(monitor.waitForLines(1)) << monitor.err();
    ASSERT_EQ(fanRpms(monitor.out(), "Left").front(), 2160);

    // 3000 rpm in fpe2 (whole rpm times four). Samples done before the
    // write began show the old speed; the one under way as it ended may
    // show either; every one after that starts once the write is in the file.
    const size_t done = fanRpms(monitor.out(), "Left").size();
    auto written = orvex::test::runProgram(SMC_PROGRAM, {"-k", "F0Ac", "-w", "2ee0"}, dir_);
    ASSERT_EQ(written.status, 0) << written.out << written.err;
    const size_t underway = fanRpms(monitor.out(), "Left").size();

    ASSERT_TRUE(monitor.waitForLines(underway + 2)) << monitor.err();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_EQ(monitor.err(), "");

    std::vector<int> rpms = fanRpms(monitor.out(), "Left");
    ASSERT_GE(rpms.size(), underway + 2);
    for (size_t i = 0; i < rpms.size(); ++i) {
        if (i < done)
            EXPECT_EQ(rpms[i], 2160) << "sample " << i;
        else if (i > underway)
            EXPECT_EQ(rpms[i], 3000) << "sample " << i;
        else
            EXPECT_TRUE(rpms[i] == 2160 || rpms[i] == 3000) << "sample " << i << ": " << rpms[i];
    }
    // Still the monitor's first connections: it saw the write without reopening.
    EXPECT_EQ(trace("open").size(), 3u);  // the monitor's two and smc's one
}

}  // namespace
}  // namespace orvex::monitor
