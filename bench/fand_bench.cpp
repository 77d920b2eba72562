// One decision of the fan daemon, with the read-back of what it holds and
// without: fan 0 of the laptop driven by one sensor (its minimum, method
// minimum), after the first decision has written it, so each decision reads
// the sensor, keeps the speed and (with the read-back) reads F0Mn. On the
// emulator and on the FUSE fake of the driver.
#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "applesmc_bench.h"
#include "daemon.h"
#include "machines.h"
#include "ratio_reporter.h"

namespace orvex::bench {
namespace {

// Standard output and error sent to /dev/null while it lives: the daemon's
// first line would land in the benchmark's table.
class Silenced {
public:
    Silenced() {
        std::fflush(nullptr);
        for (int fd : {1, 2}) saved_[fd - 1] = ::dup(fd);
        std::FILE *null = std::fopen("/dev/null", "w");
        for (int fd : {1, 2}) ::dup2(::fileno(null), fd);
        std::fclose(null);
    }
    ~Silenced() {
        std::fflush(nullptr);
        for (int fd : {1, 2}) {
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
        }
    }
    Silenced(const Silenced &) = delete;
    Silenced &operator=(const Silenced &) = delete;

private:
    int saved_[2] = {-1, -1};
};

void decide(benchmark::State &state, const std::string &device, bool readBack) {
    setenv("SMC_DEVICE", device.c_str(), 1);
    fand::Plan plan;
    plan.interval = 0;  // the next decision at once
    fand::FanPlan fan;
    fan.sensors = {"TC0P"};
    plan.fans = {fan};
    fand::RunSettings settings;
    settings.plan = plan;
    settings.statePath = machines().dir + "/fand.state";
    settings.dryRun = false;
    settings.readBack = readBack;
    // Clocks that stand still: no sleep is seen, no minute passes.
    settings.clocks.read = [] { return fand::ClockReading{}; };
    settings.clocks.wall = [] { return 0.0; };
    // Each decision after the first (which writes) is one iteration; the
    // last one asks the run to stop.
    settings.listener = [&state](const fand::DaemonStatus &) {
        if (!state.KeepRunning()) ::raise(SIGTERM);
    };
    io_connect_t handle = 0;
    openOrDie(handle);
    fand::FanKeys keys(handle);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    int status = 0;
    {
        fand::StopRequests stop;
        Silenced silenced;
        status = fand::runDaemon(keys, settings, stop, fand::Notifier());
        stop.requested();  // a SIGTERM still waiting
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    SMCClose(handle);
    if (status != 0) state.SkipWithError("the daemon's run failed");
}

std::string emulatedLaptop() {
    static const std::string copy = [] {
        std::string path = machines().dir + "/fand-laptop.txt";
        std::filesystem::copy_file(machines().laptop, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }();
    return "emulator:" + copy;
}

void onEmulator(benchmark::State &state, bool readBack) { decide(state, emulatedLaptop(), readBack); }

void onFake(benchmark::State &state, bool readBack) {
    const std::string dir = applesmcFakeDir();
    if (dir.empty()) {
        state.SkipWithError("FUSE is not available here");
        return;
    }
    decide(state, "sysfs:" + dir, readBack);
}

BENCHMARK_CAPTURE(onEmulator, read_back, true)->Name("fand_decision/emulator/read_back");
BENCHMARK_CAPTURE(onEmulator, no_read_back, false)->Name("fand_decision/emulator/without_read_back");
BENCHMARK_CAPTURE(onFake, read_back, true)->Name("fand_decision/applesmc_fake/read_back");
BENCHMARK_CAPTURE(onFake, no_read_back, false)->Name("fand_decision/applesmc_fake/without_read_back");

}  // namespace
}  // namespace orvex::bench
