// The smc program gives the same output and exit status on the fake of the
// driver's files as on the emulator: as root over the whole key table, and
// as a user without root over the fan and temperature files.
#include "emulated_smc_fixture.h"
#include "fake_mount.h"
#include "fixed_file_keys.h"
#include "requirements.h"
#include "smc_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace orvex::test;

namespace {

using Invocations = std::vector<std::vector<std::string>>;

// Every invocation in order, with its output and exit status.
std::string runAll(const Invocations &runs, const std::filesystem::path &dir, bool asNobody) {
    std::string text;
    for (const auto &args : runs) {
        std::vector<std::string> words;
        std::string program = SMC_PROGRAM;
        if (asNobody) {
            words = {"--reuid=65534", "--regid=65534", "--clear-groups", SMC_PROGRAM};
            program = "/usr/bin/setpriv";
        }
        words.insert(words.end(), args.begin(), args.end());
        ProgramResult r = runProgram(program, words, dir);
        text += "$ smc";
        for (const auto &a : args) text += " " + a;
        text += "\n" + r.out + "exit " + std::to_string(r.status) + "\n";
    }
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
    REQUIRE_OR_SKIP(geteuid() == 0, "needs root to switch to another user");
    REQUIRE_OR_SKIP(access("/usr/bin/setpriv", X_OK) == 0, "needs /usr/bin/setpriv");
    const Invocations runs = {{"-l"}, {"-f"}, {"-r", "-k", "TC0D"}};
    useProfile(kFixedFileKeys);
    MOUNT_FAKE();
    chmod(dir_.c_str(), 0755);
    std::string emulated = onEmulator([&] { return runAll(runs, dir_, false); });
    std::string served = onFake([&] { return runAll(runs, dir_, true); });
    EXPECT_NE(emulated.find("Mode         : forced"), std::string::npos) << emulated;
    EXPECT_EQ(served, emulated);
}

}  // namespace
