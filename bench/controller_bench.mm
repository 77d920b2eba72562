// The sensor controller, loaded from the built bundle as a host loads it:
// temperatures per supported key, fan speeds per fan, the batch query per key.
#import <Foundation/Foundation.h>

#include "built_controller.h"
#include "controller_messages.h"
#include "machines.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

namespace orvex::bench {

namespace {

constexpr int kFans = 2;

// A controller on the 40-sensor machine, told its keys, names and priorities
// and done with discovery, as a host leaves it before sampling.
struct Sampling {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    Controller controller = nil;
    NSMutableArray *keys = [NSMutableArray array];

    Sampling() {
        useEmulator(machines().sensors);
        NSMutableArray *names = [NSMutableArray array];
        for (int i = 0; i < kTemperatureKeys; ++i) {
            [keys addObject:[NSString stringWithUTF8String:temperatureKey(i).c_str()]];
            [names addObject:[NSString stringWithFormat:@"Sensor %d", i]];
        }
        controller = [[orvex::test::controllerClass() alloc] init];
        orvex::test::prepareForSampling(controller, keys, names);
    }
    ~Sampling() {
        [controller release];
        [pool drain];
    }
};

// Each sample in its own pool, as a host's timer would run it.
template <typename Sample>
void sampleLoop(benchmark::State &state, Sample sample) {
    for (auto _ : state) {
        NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
        benchmark::DoNotOptimize(sample());
        [pool drain];
    }
}

void tempValues(benchmark::State &state) {
    Sampling s;
    sampleLoop(state, [&] { return [s.controller getTempValues]; });
    perItem(state, kTemperatureKeys);
}
BENCHMARK(tempValues)->Name("getTempValues/per_key");

void fanValues(benchmark::State &state) {
    Sampling s;
    sampleLoop(state, [&] { return [s.controller getFanValues]; });
    perItem(state, kFans);
}
BENCHMARK(fanValues)->Name("getFanValues/per_fan");

void batchQuery(benchmark::State &state) {
    Sampling s;
    sampleLoop(state, [&] { return [s.controller getValuesForKeys:s.keys dataLength:2]; });
    perItem(state, kTemperatureKeys);
}
BENCHMARK(batchQuery)->Name("getValuesForKeys:dataLength:/per_key");

}  // namespace

}  // namespace orvex::bench
