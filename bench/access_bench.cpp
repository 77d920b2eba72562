// The access layer on the emulator: the bare driver call, one that finds
// the profile changed, key reads and writes, the key listing and loading a
// profile.
#include "four_char_code.h"
#include "machines.h"
#include "profile_file.h"
#include "ratio_reporter.h"
#include "smc.h"
#include "smc_cli.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace orvex::bench {

namespace {

// The bare driver call every figure is set against: key information for TC0D.
SMCCommand keyInfoCall() {
    SMCCommand in{};
    in.keyCode = orvex::smc::keyCode("TC0D");
    in.command = SMC_CMD_READ_KEYINFO;
    return in;
}

void driverCallEmulator(benchmark::State &state) {
    useEmulator(machines().laptop);
    io_connect_t h = 0;
    openOrDie(h);
    SMCCommand in = keyInfoCall(), out{};
    for (auto _ : state) {
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
        benchmark::DoNotOptimize(status);
    }
    SMCClose(h);
}
BENCHMARK(driverCallEmulator)->Name(kBaseline);

// A call that finds the profile replaced (as another process's write
// leaves it) and re-reads the laptop's keys. Only that call is timed: the
// replacement and the wait for the next look at the file are not.
void driverCallAfterChange(benchmark::State &state) {
    const std::string path = machines().dir + "/changing.txt", next = path + ".next";
    std::filesystem::copy_file(machines().laptop, path, std::filesystem::copy_options::overwrite_existing);
    useEmulator(path);
    io_connect_t h = 0;
    openOrDie(h);
    SMCCommand in = keyInfoCall(), out{};
    for (auto _ : state) {
        std::filesystem::copy_file(machines().laptop, next, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(next, path);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto start = std::chrono::steady_clock::now();
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
        auto took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(status);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    SMCClose(h);
}
BENCHMARK(driverCallAfterChange)
    ->Name("driver_call/emulator_after_change")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

void readKey(benchmark::State &state) {
    useEmulator(machines().laptop);
    smc_init();
    SMCValue v;
    for (auto _ : state) {
        kern_return_t status = SMCReadKey("TC0D", &v);
        benchmark::DoNotOptimize(status);
    }
    smc_close();
}
BENCHMARK(readKey)->Name("SMCReadKey");

// Every write rewrites the profile file, as the emulator keeps its writes.
void writeKey(benchmark::State &state) {
    useEmulator(machines().laptop);
    smc_init();
    SMCValue v{};
    std::snprintf(v.key, sizeof v.key, "F0Mn");
    v.size = 2;
    unsigned n = 0;
    for (auto _ : state) {
        v.bytes[0] = static_cast<char>(0x10 + (n & 0x0f));
        v.bytes[1] = static_cast<char>(++n);
        if (SMCWriteKey(v) != kIOReturnSuccess) state.SkipWithError("SMCWriteKey failed");
    }
    smc_close();
}
BENCHMARK(writeKey)->Name("SMCWriteKey");

// Standard output goes to /dev/null while the listing runs.
void printAll(benchmark::State &state) {
    useEmulator(machines().thousand);
    smc_init();
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state) SMCPrintAll();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    smc_close();
    perItem(state, kThousandKeys);
}
BENCHMARK(printAll)->Name("SMCPrintAll/per_key")->Unit(benchmark::kMillisecond);

void loadProfile(benchmark::State &state) {
    const std::string &path = machines().thousand;
    for (auto _ : state) {
        platform::Profile p;
        std::string error;
        if (!platform::loadProfile(path, p, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(p.keys.data());
    }
    perItem(state, kThousandKeys);
}
BENCHMARK(loadProfile)->Name("profile_load/per_key")->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace orvex::bench
