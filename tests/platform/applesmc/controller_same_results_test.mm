// The sensor controller, driven through the bundle as a host drives it,
// reports the same temperatures, fans and raw values on the fake of the
// driver's files as on the emulator: as root, and as a user without root.
#import "controller_fixture.h"

#include "as_user.h"
#include "fake_device_fixture.h"
#include "kernel_layout_cases.h"
#include "requirements.h"
#include "sensor_file_keys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

using namespace orvex::test;

namespace {

std::string text(id object) { return object ? [[object description] UTF8String] : "nil"; }

std::string sortedMap(NSDictionary *map) {
    std::map<std::string, std::string> entries;
    NSArray *keys = [map allKeys];
    for (NSUInteger i = 0; i < [keys count]; ++i)
        entries[text([keys objectAtIndex:i])] = text([map objectForKey:[keys objectAtIndex:i]]);
    std::string out;
    for (const auto &[k, v] : entries) out += k + "=" + v + ";";
    return out;
}

// What a host gets from one controller's life, as text.
std::string hostView(Class controllerClass) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    Controller c = [[[controllerClass alloc] init] autorelease];
    [c setSupportedtKeys:strings({"TC0D", "TB0T", "Ts0P", "TZZZ"})];
    NSMutableDictionary *names = [NSMutableDictionary dictionary], *priorities = [NSMutableDictionary dictionary];
    const struct {
        const char *key, *name;
        int priority;
    } sensors[] = {{"TC0D", "CPU", 1}, {"TB0T", "Battery", 2}, {"Ts0P", "Palm rest", 2}};
    for (const auto &s : sensors) {
        NSString *key = [NSString stringWithUTF8String:s.key];
        [names setObject:[NSString stringWithUTF8String:s.name] forKey:key];
        [priorities setObject:[NSNumber numberWithInt:s.priority] forKey:key];
    }
    [c setKeyDisplayNames:names];
    [c setKeyPriorities:priorities];
    [c findSupportedKeys];
    std::string out = "supported " + text([c getTemps]) + "\ntemps " + text([c getTempValues]) + "\nfans " +
                      text([c getFans]) + " " + text([c fanKeys]) + "\nspeeds " + sortedMap([c getFanValues]) +
                      "\nnames " + text([c getFanName:0]) + "|" + text([c getFanName:1]);
    SMCValue v{};
    [c dataForKey:@"F1Ac" returnData:&v];
    out += "\nF1Ac " + std::to_string(v.size) + " " + v.type + " " + std::to_string([c convertFanValue:v]);
    out += "\nbatch " + text([c getValuesForKeys:strings({"TC0D", "F0Tg", "FNum"}) dataLength:2]);
    out += "\nresult " + std::to_string(resultOf(c)) + "\n";
    [pool drain];
    return out;
}

class ControllerOnBoth : public ControllerTest {
protected:
    std::string onEmulator() { return hostView(controllerClass()); }
    std::string onFake(bool asNobody) {
        ScopedEnv device("SMC_DEVICE", "sysfs:" + fake_->dir().string());
        if (!asNobody) return hostView(controllerClass());
        chmod(dir_.c_str(), 0755);  // let the user reach the mount point
        return asUser(kNobody, [] { return hostView(controllerClass()); });
    }
    void mount(const std::vector<std::string> &options = {}, Driver driver = Driver::fake) {
        fake_.emplace(profile_, dir_ / "mnt", options, driver);
    }
    std::optional<FakeMount> fake_;
};

TEST_F(ControllerOnBoth, AsRoot) {
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    mount();
    REQUIRE_FAKE(*fake_);
    std::string emulated = onEmulator();
    EXPECT_NE(emulated.find("speeds Left=2160;Right=2000;"), std::string::npos) << emulated;
    EXPECT_NE(emulated.find("F1Ac 2 fpe2 2000"), std::string::npos) << emulated;
    EXPECT_EQ(onFake(false), emulated);
}

TEST_F(ControllerOnBoth, AsAUserWithoutRoot) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    useProfile(kSensorFileKeys);
    mount();
    REQUIRE_FAKE(*fake_);
    std::string emulated = onEmulator();
    EXPECT_NE(emulated.find("speeds Left=2160;Rightside=2000;"), std::string::npos) << emulated;
    EXPECT_EQ(onFake(true), emulated);
}

// `text` with its line starting with `start` replaced by `line`.
std::string withLine(std::string text, const std::string &start, const std::string &line) {
    size_t at = text.find("\n" + start) + 1, end = text.find('\n', at);
    EXPECT_NE(at, 0u) << start << " in " << text;
    return at == 0 ? text : text.replace(at, end - at, line);
}

// The host's view without root, from the emulator's: the same, except where
// the fan files show a T2 machine's fans differently (macsmc_hwmon shows
// them so as root too).
std::string withoutRoot(const LayoutCase &c, const std::string &emulated) {
    if (c.macsmc()) return emulated;
    if (c.fanFilesFail) {
        // No fan file reads: FNum is 0, so no fans and no speeds; F1Ac is not there.
        std::string view = withLine(emulated, "fans ", "fans () ()");
        view = withLine(view, "speeds ", "speeds ");
        return withLine(view, "F1Ac ", "F1Ac 0  0");
    }
    if (c.machine == &kT2Laptop) {
        // The view's fan keys are 2-byte fpe2 of the whole rpm, not 4-byte
        // floats: the speed decodes the same, but F0Tg (2530 rpm, 27 88) is
        // now among the batch's 2-byte values.
        std::string view = withLine(emulated, "F1Ac ", "F1Ac 2 fpe2 2398");
        return withLine(view, "batch ", "batch ((F0Tg, fpe2, 39, \"-120\"))");
    }
    return emulated;
}

class ControllerOnEachLayout : public ControllerOnBoth, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ControllerOnEachLayout, GivesTheEmulatorsHostView) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    const LayoutCase &c = GetParam();
    const std::string profile = readFile(std::string(SMC_PROFILE_DIR "/") + c.machine->profile);
    useProfile(profile);
    mount(c.fakeOptions(), c.driver);
    REQUIRE_FAKE(*fake_);
    useProfile(c.emulatedProfile(profile));  // for the emulator, as the driver shows it
    std::string emulated = onEmulator();
    // Without F%dID the T2's fans take the default names; their floats decode to whole rpm.
    EXPECT_NE(emulated.find(c.machine == &kT2Laptop ? "speeds Fan 0=2530;Fan 1=2398;\nnames Fan 0|Fan 1\n"
                                                    : "speeds Left=2160;Right=2000;\nnames Left|Right\n"),
              std::string::npos)
        << emulated;
    EXPECT_EQ(onFake(false), emulated) << "as root";
    EXPECT_EQ(onFake(true), withoutRoot(c, emulated)) << "without root";
}

INSTANTIATE_TEST_SUITE_P(Kernels, ControllerOnEachLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &tested) { return layoutCaseName(tested.param); });

}  // namespace
