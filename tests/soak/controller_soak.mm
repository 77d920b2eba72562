// controller_soak [PROFILE]: one process, one controller, 1,000,000 raw key
// reads and 50,000 getTempValues/getFanValues samples, each sample in its
// own autorelease pool. Fails (exit status 1) when resident memory after the
// warm-up grows by 1 MiB or more, or when a reading comes back empty.
// A memory check, run on the normal build (AddressSanitizer's allocator
// moves the resident size on its own).
#import <Foundation/Foundation.h>

#include "built_controller.h"
#include "code_text.h"
#include "controller_messages.h"
#include "profile_file.h"
#include "resident_memory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using orvex::test::residentBytes;

namespace {

constexpr long kKeyReads = 1000000;
constexpr long kSamples = 50000;
constexpr long kWarmUpSamples = 2000;
constexpr long kReadsPerPool = 1000;
constexpr long kAllowedGrowth = 1024 * 1024;

int fail(const std::string &why) {
    std::printf("controller_soak: FAILED: %s\n", why.c_str());
    return 1;
}

// The profile's temperature keys as candidates, each its own display name.
void configure(Controller controller, const orvex::platform::Profile &profile) {
    NSMutableArray *keys = [NSMutableArray array];
    for (const auto &k : profile.keys) {
        std::string name = orvex::smc::escapeCode(k.code);
        if (name[0] == 'T') [keys addObject:[NSString stringWithUTF8String:name.c_str()]];
    }
    orvex::test::prepareForSampling(controller, keys, keys);
}

// One sample of each kind in its own pool; false if either came back empty.
bool sample(Controller controller) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    NSUInteger temps = 0;
    NSArray *groups = [controller getTempValues];
    for (NSUInteger g = 0; g < [groups count]; ++g) temps += [[groups objectAtIndex:g] count];
    NSUInteger fans = [[controller getFanValues] count];
    [pool drain];
    return temps > 0 && fans > 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string path = argc > 1 ? argv[1] : SMC_PROFILE_DIR "/macbookpro-2fan.txt";
    orvex::platform::Profile profile;
    std::string error;
    if (!orvex::platform::loadProfile(path, profile, error)) return fail(error);
    setenv("SMC_DEVICE", ("emulator:" + path).c_str(), 1);
    unsetenv("SMC_TRACE");

    NSAutoreleasePool *outer = [[NSAutoreleasePool alloc] init];
    Controller controller = [[orvex::test::controllerClass() alloc] init];
    if (![controller isSupported]) return fail("the controller found no SMC at " + path);
    configure(controller, profile);
    [outer drain];

    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kWarmUpSamples; ++i)
        if (!sample(controller)) return fail("an empty sample during warm-up");
    const long settled = residentBytes();

    SMCValue value;
    long reads = 0, samples = kWarmUpSamples;
    const long readsPerSample = kKeyReads / (kSamples - kWarmUpSamples);
    while (samples < kSamples || reads < kKeyReads) {
        NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
        for (long r = 0; r < kReadsPerPool && reads < kKeyReads; ++r, ++reads) {
            [controller dataForKey:@"TC0D" returnData:&value];
            if (value.size != 2) return fail("a raw read of TC0D came back without its two bytes");
        }
        [pool drain];
        for (long s = 0; s < kReadsPerPool / readsPerSample && samples < kSamples; ++s, ++samples)
            if (!sample(controller)) return fail("an empty sample");
    }
    const long growth = residentBytes() - settled;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    [controller release];

    std::printf(
        "controller_soak: %ld key reads, %ld samples in %.1f s; resident memory after warm-up grew by %ld bytes\n",
        reads, samples, seconds, growth);
    if (growth >= kAllowedGrowth) return fail("resident memory grew by 1 MiB or more");
    return 0;
}
