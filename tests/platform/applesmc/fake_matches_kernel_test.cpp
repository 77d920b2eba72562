// Our fake of the driver's files against the kernel's own driver, file by
// file: the same profile served by both, the same reads and writes on each,
// the same answers (the text, or the error) and the same files with the
// same modes. A difference here is a way for the device to pass its tests
// on the fake and misbehave on a real Mac.
#include "fake_device_fixture.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace orvex::test;

namespace {

// Fans of both shapes (fpe2 with a 16-byte F0ID; a T2's 4-byte floats with
// a short F1ID), "FS! ", temperatures of type sp78 (one of them a byte
// short) and other T keys, a key after the T range, and a failing read.
const char *const kMachine =
    "  F0Ac  [fpe2]  (bytes 21 c0)\n"
    "  F0ID  [{fds]  (bytes 00 10 00 00 4c 65 66 74 20 20 20 20 20 20 20 20)\n"
    "  F0Mn  [fpe2]  (bytes 1f 40)\n"
    "  F0Mx  [fpe2]  (bytes 5d c0)\n"
    "  F0Sf  [fpe2]  (bytes 00 00)\n"
    "  F0Tg  [fpe2]  (bytes 21 c0)\n"
    "  F1Ac  [flt ]  (bytes 00 20 1e 45)\n"
    "  F1ID  [{fds]  (bytes 00 10 00 00 52 69 67 68)\n"
    "  F1Mn  [flt ]  (bytes 00 80 d4 44)\n"
    "  FNum  [ui8 ]  (bytes 02)\n"
    "  FS!   [ui16]  (bytes 00 01)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TB0T  [sp78]  (bytes e2 40)\n"
    "  TC0C  [ui16]  (bytes 12 34)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n"
    "  TC0P  [sp78]  (bytes 2e 80)\n"
    "  TZ0P  [sp78]  (bytes 35)\n"
    "  UPRC  [ui8 ]  (bytes 07)\n"
    "fail read TC0P e00002ca\n";

std::string shown(const std::string &bytes) {
    std::string text;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        char hex[5];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\x%02x", c);
        text += hex;
    }
    return text;
}

std::string errorName(int error) { return std::string("error ") + strerrorname_np(error); }

std::string readOf(const std::filesystem::path &file) {
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return errorName(errno);
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    int error = errno;
    ::close(fd);
    return n < 0 ? errorName(error) : shown(std::string(buffer, static_cast<size_t>(n)));
}

std::string writeOf(const std::filesystem::path &file, const std::string &text) {
    int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) return errorName(errno);
    ssize_t n = ::write(fd, text.data(), text.size());
    int error = errno;
    ::close(fd);
    return n < 0 ? errorName(error) : "wrote " + std::to_string(n);
}

// The folder's files with their modes, then a read of each.
std::string everyFile(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto &name : names) {
        struct stat st {};
        ::stat((dir / name).c_str(), &st);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        text += name + " " + mode + (S_ISDIR(st.st_mode) ? " folder\n" : " " + readOf(dir / name) + "\n");
    }
    return text;
}

struct Step {
    const char *file;
    const char *written;  // nullptr: a read
};

// Writes of each kind of text the driver's parser meets, each followed by
// reads of what it changed.
const Step kSteps[] = {
    {"key_at_index", "5"},
    {"key_at_index_name", nullptr},
    {"key_at_index", "+3"},
    {"key_at_index", "4\n"},
    {"key_at_index", " 4"},
    {"key_at_index", "-1"},
    {"key_at_index", "0x4"},
    {"key_at_index", "4 "},
    {"key_at_index", "19"},
    {"key_at_index", "18"},
    {"key_at_index", "18446744073709551616"},
    {"key_at_index", nullptr},
    {"key_at_index_name", nullptr},
    {"key_at_index_type", nullptr},
    {"key_at_index_data_length", nullptr},
    {"key_at_index_data", nullptr},
    {"key_at_index", "16"},  // TC0P, whose read fails
    {"key_at_index_name", nullptr},
    {"key_at_index_data", nullptr},
    {"fan1_min", "1000"},
    {"fan1_min", nullptr},
    {"fan1_min", "+1500\n"},
    {"fan1_min", nullptr},
    {"fan1_min", "16383"},
    {"fan1_min", "16384"},
    {"fan1_min", "-1"},
    {"fan1_min", "abc"},
    {"fan1_min", nullptr},
    {"fan1_output", "2000"},
    {"fan1_output", nullptr},
    {"fan2_min", "1000"},
    {"fan1_manual", "1"},
    {"fan1_manual", nullptr},
    {"fan2_manual", "7"},
    {"fan2_manual", nullptr},
    {"fan1_manual", "0"},
    {"fan1_manual", nullptr},
    {"fan1_manual", "-1"},
    {"fan1_input", "1"},
    {"key_count", "1"},
};

std::string steps(const std::filesystem::path &dir) {
    std::string text;
    for (const Step &s : kSteps) {
        if (s.written)
            text += std::string("write ") + s.file + " '" + shown(s.written) + "': " + writeOf(dir / s.file, s.written);
        else
            text += std::string("read ") + s.file + ": " + readOf(dir / s.file);
        text += "\n";
    }
    return text;
}

// Keys whose type or read fails: the driver skips a T key it cannot learn
// at load, so the temperature files after it are numbered down, and a key
// whose search passes through such a key cannot be found either.
const char *const kFailingMachine =
    "  FNum  [ui8 ]  (bytes 00)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TB0T  [sp78]  (bytes 1d a0)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n"
    "  TC0P  [sp78]  (bytes 35 c0)\n"
    "  TZ0P  [sp78]  (bytes 35 c0)\n"
    "fail info TC0D e00002ca\n"
    "fail read TA0P e00002ca\n";

class FakeMatchesKernel : public FakeDeviceTest {
protected:
    void SetUp() override { mountBoth(kMachine); }
    void mountBoth(const char *profile) {
        useProfile(profile);
        MOUNT_FAKE();
        kernel_.emplace(profile_, dir_ / "kernel", std::vector<std::string>{}, Driver::kernel);
        REQUIRE_FAKE(*kernel_);
    }
    std::optional<FakeMount> kernel_;
};

TEST_F(FakeMatchesKernel, EveryFileReadsTheSame) {
    std::string fromKernel = everyFile(kernel_->dir());
    // The driver's own answers: a 4-byte fan key and a short F1ID are
    // refused, a non-sp78 T key has no file, temperatures are quarter degrees.
    for (const char *line :
         {"fan1_label 0444 Left        \\x0a\n", "fan2_input 0444 error EINVAL\n", "fan2_label 0444 error EINVAL\n",
          "fan1_min 0644 2000\\x0a\n", "temp2_input 0444 -29750\\x0a\n", "temp4_input 0444 error EIO\n",
          "key_count 0444 19\\x0a\n", "hwmon 0755 folder\n", "temp5_input 0444 error EINVAL\n"})
        EXPECT_NE(fromKernel.find(line), std::string::npos) << line << " in\n" << fromKernel;
    EXPECT_EQ(fromKernel.find("temp6_"), std::string::npos) << fromKernel;
    EXPECT_EQ(everyFile(fake_->dir()), fromKernel);
}

TEST_F(FakeMatchesKernel, KeysTheDriverCannotLearnReadTheSame) {
    fake_.reset();
    kernel_.reset();
    ASSERT_NO_FATAL_FAILURE(mountBoth(kFailingMachine));
    std::string fromKernel = everyFile(kernel_->dir());
    for (const char *line : {"temp1_input 0444 error EIO\n", "temp2_input 0444 error EIO\n",
                             "temp3_label 0444 TC0P\\x0a\n", "temp4_input 0444 53750\\x0a\n"})
        EXPECT_NE(fromKernel.find(line), std::string::npos) << line << " in\n" << fromKernel;
    EXPECT_EQ(fromKernel.find("temp5_"), std::string::npos) << fromKernel;
    EXPECT_EQ(everyFile(fake_->dir()), fromKernel);
}

TEST_F(FakeMatchesKernel, EveryWriteAndWhatItChangesTheSame) {
    std::string fromKernel = steps(kernel_->dir());
    for (const char *line : {"write key_at_index '+3': wrote 2\n", "write key_at_index ' 4': error EINVAL\n",
                             "write key_at_index '19': error EINVAL\n", "read key_at_index: 18\\x0a\n",
                             "write fan1_min '16384': error EINVAL\n", "read fan1_min: 1500\\x0a\n",
                             "write fan2_min '1000': error EINVAL\n", "read fan2_manual: 1\\x0a\n",
                             "write fan1_input '1': error EACCES\n"})
        EXPECT_NE(fromKernel.find(line), std::string::npos) << line << " in\n" << fromKernel;
    EXPECT_EQ(steps(fake_->dir()), fromKernel);
}

class KernelDriverLoad : public FakeDeviceTest {};

// The driver gives up at load without FNum, or where an entry its search
// for the T keys passes cannot be learnt; so does the fake.
TEST_F(KernelDriverLoad, NeitherDriverLoadsWhereTheDriverGivesUp) {
    for (const char *profile :
         {"  TC0D  [sp78]  (bytes 35 c0)\n",
          "  FNum  [ui8 ]  (bytes 00)\n  TA0P  [sp78]  (bytes 1e 40)\n  TC0D  [sp78]  (bytes 35 c0)\n"
          "fail index 2 e00002ca\n"}) {
        SCOPED_TRACE(profile);
        useProfile(profile);
        FakeMount fake(profile_, dir_ / "fake");
        REQUIRE_OR_SKIP(fake.state() != FakeMount::State::unavailable, "FUSE is not available here: " << fake.reason());
        FakeMount kernel(profile_, dir_ / "kernel", {}, Driver::kernel);
        for (const FakeMount *mount : {&fake, &kernel}) {
            EXPECT_EQ(mount->state(), FakeMount::State::failed);
            EXPECT_NE(mount->reason().find("exited with 66"), std::string::npos) << mount->reason();
        }
    }
}

// A jammed SMC: the driver gives EIO after its own waits, the device a
// failed read on an open connection and a failed open (it reads the key
// count), and both recover once the SMC answers again.
TEST_F(KernelDriverLoad, AJammedSmcFailsReadsUntilItAnswersAgain) {
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE({}, Driver::kernel);
    const auto jam = [this](const char *on) { writeFile(fake_->dir() / ".jam", on); };
    std::string text = onFake([&] {
        return onConnection([&](io_connect_t h) {
            std::string reads = readTranscript("TC0D", h);
            jam("1");
            reads += readOf(fake_->dir() / "temp3_input") + "\n" + readTranscript("TC0D", h);
            reads += onConnection([](io_connect_t) { return std::string("opened\n"); });
            jam("0");
            return reads + readTranscript("TC0D", h);
        });
    });
    EXPECT_EQ(text,
              "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
              "error EIO\n"
              "TC0D [sp78] size=2 bytes=0000 status=e00002ca\n"
              "open failed: Error: IOServiceOpen() = e00002ca\n"
              "TC0D [sp78] size=2 bytes=35c0 status=00000000\n");
}

// With the kernel's real delays, a jammed SMC fails a read only after the
// driver's two status waits: each is 24 polls with range sleeps from 8 us
// doubling up to 64 ms, 131 ms at the ranges' minimums and 262 ms at their
// maximums, which the harness takes. Bounded above at 2 s for a loaded
// machine under sanitizers.
TEST_F(KernelDriverLoad, WithRealDelaysAJammedReadFailsAfterTheDriversTwoWaits) {
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE({"--real-timing"}, Driver::kernel);
    writeFile(fake_->dir() / ".jam", "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readOf(fake_->dir() / "temp3_input"), "error EIO");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2 * 262));
    EXPECT_LT(took, std::chrono::seconds(2));
}

// With the traffic of a running machine beside our reads (the kernel polling
// the accelerometer, a light daemon reading the light sensor, the keyboard
// backlight being set, each taking the driver's mutex), every read through
// the key table gives the key's own bytes, and the traffic did run: the
// backlight's key was written.
TEST_F(KernelDriverLoad, ReadsUnderTheMachinesOwnTrafficGiveTheirValues) {
    useProfile(
        "  ALV0  [{alv]  (bytes 01 02 03 04 05 06)\n"
        "  ALV1  [{alv]  (bytes 06 05 04 03 02 01)\n"
        "  FNum  [ui8 ]  (bytes 00)\n"
        "  LKSB  [{lkb]  (bytes 00 00)\n"
        "  MOCN  [ui16]  (bytes 00 01)\n"
        "  MO_X  [sp78]  (bytes 00 10)\n"
        "  MO_Y  [sp78]  (bytes 00 20)\n"
        "  MO_Z  [sp78]  (bytes 00 30)\n"
        "  TA0P  [sp78]  (bytes 1e 40)\n"
        "  TC0D  [sp78]  (bytes 35 c0)\n");
    MOUNT_FAKE({"--traffic"}, Driver::kernel);
    std::string text = onFake([&] {
        return onConnection([&](io_connect_t h) {
            const std::string expected =
                "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
                "TA0P [sp78] size=2 bytes=1e40 status=00000000\n";
            std::string wrong;
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                 std::chrono::steady_clock::now() < end;)
                if (std::string read = readTranscript("TC0D", h) + readTranscript("TA0P", h); read != expected)
                    wrong = read;
            return wrong + readTranscript("LKSB", h);
        });
    });
    EXPECT_NE(text.find("LKSB [{lkb] size=2 bytes="), std::string::npos) << text;
    EXPECT_EQ(text.find("LKSB [{lkb] size=2 bytes=0000"), std::string::npos) << text;
    EXPECT_EQ(text.find("TC0D"), std::string::npos) << text;
}

// Fans that move on their own (1000 rpm a second): in automatic mode a new
// minimum becomes the SMC's own target, and a forced target is written; in
// both the actual speed lags the target just after and reaches it later.
TEST_F(KernelDriverLoad, WithMovingFansTheActualSpeedLagsItsTargetThenReachesIt) {
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE({"--moving-fans"}, Driver::kernel);
    const std::filesystem::path dir = fake_->dir();
    auto rpm = [&](const char *file) { return std::atoi(readOf(dir / file).c_str()); };
    // Polls fan1_input until it is `target`, bounded; the first speed read is kept.
    auto reaches = [&](int target, int &first) {
        first = rpm("fan1_input");
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (rpm("fan1_input") == target) return true;
        return false;
    };
    ASSERT_EQ(rpm("fan1_input"), 2160);
    int first = 0;

    SCOPED_TRACE("automatic");
    EXPECT_EQ(writeOf(dir / "fan1_min", "2660"), "wrote 4");
    EXPECT_TRUE(reaches(2660, first));
    EXPECT_LT(first, 2660);
    EXPECT_EQ(rpm("fan1_output"), 2660);

    SCOPED_TRACE("forced");
    EXPECT_EQ(writeOf(dir / "fan1_manual", "1"), "wrote 1");
    EXPECT_EQ(writeOf(dir / "fan1_output", "3500"), "wrote 4");
    EXPECT_TRUE(reaches(3500, first));
    EXPECT_GE(first, 2660);
    EXPECT_LT(first, 3500);
    EXPECT_EQ(rpm("fan1_output"), 3500);
    EXPECT_EQ(rpm("fan2_input"), 2000);  // the other fan stays at its minimum
}

}  // namespace
