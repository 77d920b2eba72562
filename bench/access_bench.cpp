// The access layer on the emulator: the bare driver call, key reads and
// writes, the key listing and loading a profile.
#include "machines.h"
#include "profile_file.h"
#include "ratio_reporter.h"
#include "smc.h"
#include "smc_cli.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace orvex::bench {

namespace {

void driverCallEmulator(benchmark::State &state) {
    useEmulator(machines().laptop);
    io_connect_t h = 0;
    openOrDie(h);
    SMCCommand in{}, out{};
    in.keyCode = 0x54433044;  // "TC0D"
    in.command = SMC_CMD_READ_KEYINFO;
    for (auto _ : state) {
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
        benchmark::DoNotOptimize(status);
    }
    SMCClose(h);
}
BENCHMARK(driverCallEmulator)->Name(kBaseline);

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
