/*
 * Times single driver calls against a FUSE-mounted imitation of the applesmc files and owns that
 * mount. The first applesmcFakeDir call mounts it, and the benchmarks and accessors then share it
 * through one function-local static until unmountApplesmcFake destroys it. Without SMC_BENCH_FAKE
 * the folder is always empty, so both benchmarks skip themselves.
 */
#include "applesmc_bench.h"

#include "four_char_code.h"
#include "machines.h"
#include "ratio_reporter.h"
#include "smc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#ifdef SMC_BENCH_FAKE
#include "fake_mount.h"
#endif

namespace orvex::bench {

namespace {

#ifdef SMC_BENCH_FAKE
std::unique_ptr<test::FakeMount> &fake() {
    static std::unique_ptr<test::FakeMount> mount;
    return mount;
}
#endif

// One driver call of `command` for "TC0D" once the connection has found the key.
void applesmcCall(benchmark::State &state, uint8_t command) {
    std::string dir = applesmcFakeDir();
    if (dir.empty()) {
        state.SkipWithError("FUSE is not available here");
        return;
    }
    setenv("SMC_DEVICE", ("sysfs:" + dir).c_str(), 1);
    io_connect_t h = 0;
    openOrDie(h);
    SMCValue warm;
    // This untimed read lets the connection find the key first, and fills in the size that the
    // timed call passes as infoSize.
    SMCReadKey2("TC0D", &warm, h);
    SMCCommand in{}, out{};
    in.keyCode = orvex::smc::keyCode("TC0D");
    in.command = command;
    in.infoSize = warm.size;
    for (auto _ : state) {
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
        benchmark::DoNotOptimize(status);
    }
    SMCClose(h);
}

void keyInfo(benchmark::State &state) { applesmcCall(state, SMC_CMD_READ_KEYINFO); }
BENCHMARK(keyInfo)->Name("driver_call/applesmc_fake");

void readBytes(benchmark::State &state) { applesmcCall(state, SMC_CMD_READ_BYTES); }
BENCHMARK(readBytes)->Name("driver_call/applesmc_fake/read_bytes");

}  // namespace

std::string applesmcFakeDir() {
#ifdef SMC_BENCH_FAKE
    // A failed mount stays in the pointer too, so later calls return empty without trying to mount
    // again.
    if (!fake()) fake() = std::make_unique<test::FakeMount>(machines().laptop, machines().dir + "/mnt");
    return fake()->state() == test::FakeMount::State::mounted ? fake()->dir().string() : std::string();
#else
    return {};
#endif
}

const test::FakeMount *applesmcFake() {
#ifdef SMC_BENCH_FAKE
    return fake() && fake()->state() == test::FakeMount::State::mounted ? fake().get() : nullptr;
#else
    return nullptr;
#endif
}

void unmountApplesmcFake() {
#ifdef SMC_BENCH_FAKE
    // Pointers obtained from applesmcFake dangle after this.
    fake().reset();
#endif
}

}  // namespace orvex::bench
