// The sensor controller, loaded from the built bundle as a host loads it:
// temperatures per supported key, fan speeds per fan, the batch query per key.
#import <Foundation/Foundation.h>

#include "controller_messages.h"
#include "machines.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>


namespace orvex::bench {

namespace {

constexpr int kFans = 2;

Class controllerClass() {
    static NSBundle *bundle = [[NSBundle alloc] initWithPath:@ORVEX_BUNDLE_PATH];
    return [bundle principalClass];
}

// A controller on the 40-sensor machine, told its keys, names and priorities
// and done with discovery, as a host leaves it before sampling.
struct Sampling {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    Controller controller = nil;
    NSMutableArray *keys = [NSMutableArray array];

    Sampling() {
        useEmulator(machines().sensors);
        NSMutableDictionary *names = [NSMutableDictionary dictionary];
        NSMutableDictionary *priorities = [NSMutableDictionary dictionary];
        for (int i = 0; i < kTemperatureKeys; ++i) {
            NSString *key = [NSString stringWithUTF8String:temperatureKey(i).c_str()];
            [keys addObject:key];
            [names setObject:[NSString stringWithFormat:@"Sensor %d", i] forKey:key];
            [priorities setObject:[NSNumber numberWithInt:1 + i % 4] forKey:key];
        }
        controller = [[controllerClass() alloc] init];
        [controller setSupportedtKeys:keys];
        [controller setKeyDisplayNames:names];
        [controller setKeyPriorities:priorities];
        [controller findSupportedKeys];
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
