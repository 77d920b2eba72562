// The smc program gives the same output and exit status on the fake of the
// driver's files as on the emulator: as root over the whole key table, and
// as a user without root over the fan and temperature files.
#include "smc_program.h"
#include "fake_device_fixture.h"
#include "kernel_layout_cases.h"
#include "requirements.h"
#include "sensor_file_keys.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace orvex::test;

namespace {

using Invocations = std::vector<std::vector<std::string>>;

// The smc program with `args`, as root or as user nobody (through setpriv).
ProgramResult runSmc(const std::vector<std::string> &args, const std::filesystem::path &dir, bool asNobody) {
    if (!asNobody) return runProgram(SMC_PROGRAM, args, dir);
    ScopedEnv noTrace("SMC_TRACE", std::nullopt);  // the fixture's trace file is root's
    std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups", SMC_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return runProgram("/usr/bin/setpriv", words, dir);
}

std::string transcript(const std::vector<std::string> &args, const ProgramResult &r) {
    std::string text = "$ smc";
    for (const auto &a : args) text += " " + a;
    text += "\n" + r.out;
    if (!r.err.empty()) text += "stderr: " + r.err;
    return text + "exit " + std::to_string(r.status) + "\n";
}

// Every invocation in order, with its output, what it said on standard
// error, and its exit status.
std::string runAll(const Invocations &runs, const std::filesystem::path &dir, bool asNobody) {
    std::string text;
    for (const auto &args : runs) text += transcript(args, runSmc(args, dir, asNobody));
    return text;
}

class SmcProgramOnBoth : public FakeDeviceTest {};

TEST_F(SmcProgramOnBoth, AsRootOverTheWholeKeyTable) {
    const Invocations runs = {{"-l"},
                              {"-f"},
                              {"-r", "-k", "TC0D"},
                              {"-r", "-k", "FS! "},
                              {"-r", "-k", "NONE"},
                              {"-k", "F1Tg", "-w", "0fa0"},
                              {"-r", "-k", "F1Tg"},
                              {"-k", "F1Tg", "-w", "01"}};
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE();
    std::string emulated = onEmulator([&] { return runAll(runs, dir_, false); });
    std::string served = onFake([&] { return runAll(runs, dir_, false); });
    EXPECT_NE(emulated.find("  TC0D  [sp78]  (bytes 35 c0)\nexit 0\n"), std::string::npos) << emulated;
    EXPECT_NE(emulated.find("Total fans in system: 2\n"), std::string::npos) << emulated;
    EXPECT_NE(emulated.find("  F1Tg  [fpe2]  1000 (bytes 0f a0)\n"), std::string::npos) << emulated;
    EXPECT_EQ(served, emulated);
}

TEST_F(SmcProgramOnBoth, AsAUserWithoutRootOverTheFanAndTemperatureFiles) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    REQUIRE_OR_SKIP(access("/usr/bin/setpriv", X_OK) == 0, "needs /usr/bin/setpriv");
    const Invocations runs = {{"-l"}, {"-f"}, {"-r", "-k", "TC0D"}};
    useProfile(kSensorFileKeys);
    MOUNT_FAKE();
    chmod(dir_.c_str(), 0755);
    std::string emulated = onEmulator([&] { return runAll(runs, dir_, false); });
    std::string served = onFake([&] { return runAll(runs, dir_, true); });
    EXPECT_NE(emulated.find("Mode         : forced"), std::string::npos) << emulated;
    EXPECT_EQ(served, emulated);
}

// Each machine on each kernel's layout of the driver's files (see
// kernel_layout_cases.h), as root over the key table and as a user without
// root over the fan and temperature files; the emulator runs the profile as
// the row's driver shows it.
class SmcProgramOnEachLayout : public FakeDeviceTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    const Machine &machine() const { return *GetParam().machine; }
    void mount() {
        const std::string profile = readFile(std::string(SMC_PROFILE_DIR "/") + machine().profile);
        useProfile(profile);
        MOUNT_FAKE(GetParam().fakeOptions(),
                   GetParam().driver);  // the fake reads the profile before the emulator writes to it
        useProfile(GetParam().emulatedProfile(profile));
    }
};

// A new target, and on T2 machines each fan mode, each read back.
Invocations fanWrites(const LayoutCase &c) {
    Invocations runs = {{"-k", "F1Tg", "-w", c.newTarget()}, {"-r", "-k", "F1Tg"}};
    if (c.machine->modeKeys)
        for (const char *mode : {"00", "01"}) {
            runs.push_back({"-k", "F1Md", "-w", mode});
            runs.push_back({"-r", "-k", "F1Md"});
        }
    return runs;
}

// What the fan writes give where the kernel's fan files refuse the T2's
// keys: each write fails and the key keeps the profile's value (F1Tg 2400
// rpm, F1Md forced). The 7.3 layout's pwmN_enable is the "FS! " bit only, so
// the device refuses F%dMd before writing; mainline's fanN_manual fails.
std::string refusedFanWrites(const LayoutCase &c) {
    const std::string modeError = c.layout73() ? "e00002cf" : "e00002bc";
    std::string text =
        "$ smc -k F1Tg -w 00401c45\nError: SMCWriteKey() = e00002bc\nexit 0\n"
        "$ smc -r -k F1Tg\n  F1Tg  [flt ]  2400.00 (bytes 00 00 16 45)\nexit 0\n";
    for (const char *mode : {"00", "01"})
        text += std::string("$ smc -k F1Md -w ") + mode + "\nError: SMCWriteKey() = " + modeError +
                "\nexit 0\n$ smc -r -k F1Md\n  F1Md  [ui8 ]  1 (bytes 01)\nexit 0\n";
    return text;
}

// The emulator's fan writes where a later connection reads F%dMd as 0 (modeReadsBack).
std::string modesReadAsAutomatic(std::string text) {
    const std::string forced = "  F1Md  [ui8 ]  1 (bytes 01)\n", automatic = "  F1Md  [ui8 ]  0 (bytes 00)\n";
    for (size_t at; (at = text.find(forced)) != std::string::npos;) text.replace(at, forced.size(), automatic);
    return text;
}

TEST_P(SmcProgramOnEachLayout, AsRootGivesTheEmulatorsBytes) {
    const LayoutCase &c = GetParam();
    mount();
    const Invocations reads = {{"-l"}, {"-f"}, {"-r", "-k", machine().fanKey}, {"-r", "-k", machine().temperatureKey}};
    const Invocations writes = fanWrites(c);
    std::string emulatedReads = onEmulator([&] { return runAll(reads, dir_, false); });
    std::string servedReads = onFake([&] { return runAll(reads, dir_, false); });
    EXPECT_NE(emulatedReads.find("Total fans in system: 2\n"), std::string::npos) << emulatedReads;
    EXPECT_EQ(servedReads, emulatedReads);

    std::string emulatedWrites = onEmulator([&] { return runAll(writes, dir_, false); });
    std::string servedWrites = onFake([&] { return runAll(writes, dir_, false); });
    EXPECT_NE(emulatedWrites.find(c.fanControl() ? c.newTargetRead() : "Error: SMCWriteKey() = e00002cf\n"),
              std::string::npos)
        << emulatedWrites;
    if (c.fanFilesFail)
        EXPECT_EQ(servedWrites, refusedFanWrites(c));
    else
        EXPECT_EQ(servedWrites, c.modeReadsBack() ? emulatedWrites : modesReadAsAutomatic(emulatedWrites));
}

TEST_P(SmcProgramOnEachLayout, WithoutRootGivesTheEmulatorsFansAndTemperatures) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    REQUIRE_OR_SKIP(access("/usr/bin/setpriv", X_OK) == 0, "needs /usr/bin/setpriv");
    const LayoutCase &c = GetParam();
    mount();
    chmod(dir_.c_str(), 0755);
    // The view's key table holds only the fan and temperature keys, and its
    // fan keys are fpe2: -l and fan keys' -r differ from the emulator's by design.
    const Invocations fans = {{"-f"}}, temperature = {{"-r", "-k", machine().temperatureKey}};
    std::string emulated = onEmulator([&] { return runAll(temperature, dir_, false); });
    EXPECT_NE(emulated.find(" [sp78]  (bytes "), std::string::npos) << emulated;
    EXPECT_EQ(onFake([&] { return runAll(temperature, dir_, true); }), emulated);

    std::string served = onFake([&] { return runAll(fans, dir_, true); });
    if (c.fanFilesFail) {
        // No fan file reads: no fan, and the stand-in says why, once.
        EXPECT_EQ(served,
                  std::string("$ smc -f\nTotal fans in system: 0\nstderr: ") + kUndecodableFansNote + "exit 0\n");
    } else {
        std::string full = onEmulator([&] { return runAll(fans, dir_, false); });
        EXPECT_NE(full.find("Total fans in system: 2\n"), std::string::npos) << full;
        EXPECT_EQ(served, full);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SmcProgramOnEachLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &tested) { return layoutCaseName(tested.param); });

}  // namespace
