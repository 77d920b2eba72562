// smc_bench: Google Benchmark's options, the usual console report, then the
// figures per item as ratios to the bare driver call and the syscall counts.
#include "applesmc_bench.h"
#include "machines.h"
#include "ratio_reporter.h"
#include "syscall_count.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>

int main(int argc, char **argv) {
#ifdef SMC_BENCH_FAKE
    if (orvex::bench::runSyscallProbe(argc, argv)) return 0;
#endif
    unsetenv("SMC_TRACE");  // tracing would measure the trace file
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orvex::bench::machines();
    orvex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

#ifdef SMC_BENCH_FAKE
    std::string dir = orvex::bench::applesmcFakeDir();
    char self[PATH_MAX] = {};
    if (!dir.empty() && readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
        orvex::bench::printSyscallCounts(self, dir);
        orvex::bench::printOpenCost(self, dir);
    }
#endif
    orvex::bench::unmountApplesmcFake();
    orvex::bench::removeMachines();
    benchmark::Shutdown();
    return 0;
}
