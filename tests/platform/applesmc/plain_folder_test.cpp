// The device on a plain folder of files standing in for the driver's: short,
// empty and malformed files give a status, never a crash or a wrong value.
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

using orvex::test::capturedStderr;
using orvex::test::capturedStdout;
using orvex::test::onConnection;
using orvex::test::readTranscript;
using orvex::test::ScopedEnv;
using orvex::test::StandInTest;
using orvex::test::writeFile;

namespace {

using Files = std::map<std::string, std::string>;

// Each test writes a small set of files, points SMC_DEVICE at their folder and reads keys through
// the ordinary SMC calls. No driver or mount is involved, so a case can hold text that a real
// driver would not print.
class PlainFolder : public StandInTest {
protected:
    // Fills the folder with `files` and selects it as the driver's folder.
    void useFolder(const Files &files) {
        // Made separately so that the folder exists even when `files` is empty.
        std::filesystem::create_directories(dir_ / "smc");
        for (const auto &[name, text] : files) {
            // A name may contain folders, as hwmon/hwmon4/temp1_label does, and these must exist
            // before the file is written.
            std::filesystem::create_directories((dir_ / "smc" / name).parent_path());
            writeFile(dir_ / "smc" / name, text);
        }
        // emplace destroys the setting held before it builds the next, so a test may call this
        // once per case without two settings overlapping. Files from an earlier call stay in the
        // folder unless the caller removes them.
        sysfs_.emplace("SMC_DEVICE", "sysfs:" + (dir_ / "smc").string());
    }
    // Empty until a folder is chosen; after that it holds the setting until the next emplace or
    // the end of the test.
    std::optional<ScopedEnv> sysfs_;
};

// One key table entry: index 0 holds TC0D.
const Files kKeyTable = {{"key_count", "1\n"},
                         {"key_at_index", "0\n"},
                         {"key_at_index_name", "TC0D\n"},
                         {"key_at_index_type", "sp78\n"},
                         {"key_at_index_data_length", "2\n"},
                         {"key_at_index_data", "\x35\xc0"}};

// Works on its own copy, so the shared well-formed set stays as it is for the next case. A name
// not yet in the set is added.
Files with(Files files, const std::string &name, const std::string &text) {
    files[name] = text;
    return files;
}

// Also works on a copy; a name that is not in the set changes nothing.
Files without(Files files, const std::string &name) {
    files.erase(name);
    return files;
}

// Opens, reads TC0D and reports "open=STATUS read=STATUS size=N bytes=HEX".
std::string readTC0D() {
    std::string report;
    io_connect_t h = 0;
    // A failing SMCOpen prints its reason on standard output, so the capture lets that text, with
    // its newline, become part of the report.
    std::string opened = capturedStdout([&] { report = SMCOpen(&h) == 0 ? "open=ok" : "open=failed"; });
    // The handle stays 0 when the open fails, and there is then nothing to read or close.
    if (h == 0) return report + " " + opened;
    SMCValue v;
    // The longest text is 41 characters: 14 for the status, 16 for a ten-digit size and 11 for the
    // bytes.
    char line[96];
    kern_return_t status = SMCReadKey2("TC0D", &v, h);
    // The casts keep a byte such as c0 from being sign-extended to ffffffc0 where char is signed.
    // Both bytes are printed whatever the size or status, so a value left behind by a failed read
    // would show.
    std::snprintf(line, sizeof line, " read=%08x size=%u bytes=%02x%02x", static_cast<unsigned>(status), v.size,
                  static_cast<uint8_t>(v.bytes[0]), static_cast<uint8_t>(v.bytes[1]));
    SMCClose(h);
    return report + line;
}

// Each case changes one file of a working table, so its result has one cause. The count is read on
// opening, so a bad one fails the open, while the other files matter only to the read. Unusable
// text gives e00002ca and a missing file e00002f0. The size tells how far the read came: 0 when
// the type, length or selection failed, 2 when only the data did. An empty name is no error: the
// key is simply not found, with status 0 and size 0.
TEST_F(PlainFolder, KeyTableFilesInAndOutOfTheDriversFormat) {
    const struct {
        const char *what;
        Files files;
        std::string expected;
    } cases[] = {
        {"well formed", kKeyTable, "open=ok read=00000000 size=2 bytes=35c0"},
        {"key count empty", with(kKeyTable, "key_count", ""), "open=failed Error: IOServiceOpen() = e00002ca\n"},
        {"key count junk", with(kKeyTable, "key_count", "lots\n"), "open=failed Error: IOServiceOpen() = e00002ca\n"},
        {"key count missing", without(kKeyTable, "key_count"), "open=failed Error: IOServiceOpen() = e00002f0\n"},
        {"length empty", with(kKeyTable, "key_at_index_data_length", ""), "open=ok read=e00002ca size=0 bytes=0000"},
        {"type too long", with(kKeyTable, "key_at_index_type", "sp78sp78\n"),
         "open=ok read=e00002ca size=0 bytes=0000"},
        {"name empty", with(kKeyTable, "key_at_index_name", ""), "open=ok read=00000000 size=0 bytes=0000"},
        {"data short", with(kKeyTable, "key_at_index_data", "\x35"), "open=ok read=e00002ca size=2 bytes=0000"},
        {"data long", with(kKeyTable, "key_at_index_data", "\x35\xc0\x01"), "open=ok read=e00002ca size=2 bytes=0000"},
        {"data missing", without(kKeyTable, "key_at_index_data"), "open=ok read=e00002f0 size=2 bytes=0000"},
        // Our selection overwrites the start of this file only: the rest is junk when read back.
        {"selection junk", with(kKeyTable, "key_at_index", "x, not an index\n"),
         "open=ok read=e00002ca size=0 bytes=0000"},
    };
    for (const auto &c : cases) {
        // useFolder only adds or overwrites, so without this the "key count missing" case would
        // still find the junk count of the case before it.
        std::filesystem::remove_all(dir_ / "smc");
        useFolder(c.files);
        EXPECT_EQ(readTC0D(), c.expected) << c.what;
    }
}

TEST_F(PlainFolder, SensorFilesInAndOutOfTheDriversFormat) {
    // No key_at_index: the view of the fan and temperature files.
    const Files temps = {{"temp1_label", "TC0D\n"}, {"temp1_input", "53750\n"}};
    const struct {
        const char *what;
        Files files;
        std::string expected;
    } cases[] = {
        {"well formed", temps, "open=ok read=00000000 size=2 bytes=35c0"},
        {"input empty", with(temps, "temp1_input", ""), "open=ok read=e00002ca size=2 bytes=0000"},
        {"input junk", with(temps, "temp1_input", "hot\n"), "open=ok read=e00002ca size=2 bytes=0000"},
        {"input off the scale", with(temps, "temp1_input", "9999999\n"), "open=ok read=e00002ca size=2 bytes=0000"},
        // 2.6.37 to 3.x print the two bytes unsigned: 128000 and above are negative.
        {"unsigned -127", with(temps, "temp1_input", "129000\n"), "open=ok read=00000000 size=2 bytes=8100"},
        {"unsigned -128", with(temps, "temp1_input", "128000\n"), "open=ok read=00000000 size=2 bytes=8000"},
        {"unsigned -0.25", with(temps, "temp1_input", "255750\n"), "open=ok read=00000000 size=2 bytes=ffc0"},
        {"unsigned, past two bytes", with(temps, "temp1_input", "256000\n"), "open=ok read=e00002ca size=2 bytes=0000"},
        {"mainline's highest", with(temps, "temp1_input", "127750\n"), "open=ok read=00000000 size=2 bytes=7fc0"},
        {"label junk", with(temps, "temp1_label", "TC0DTC0D\n"), "open=ok read=00000000 size=0 bytes=0000"},
        {"label missing", without(temps, "temp1_label"), "open=ok read=00000000 size=0 bytes=0000"},
        {"in hwmon",
         {{"hwmon/hwmon4/temp1_label", "TC0D\n"}, {"hwmon/hwmon4/temp1_input", "-250\n"}},
         "open=ok read=00000000 size=2 bytes=ffc0"},
    };
    for (const auto &c : cases) {
        // Otherwise the label and input at the top of the folder would still be there for the
        // hwmon case, which must find its files one level down.
        std::filesystem::remove_all(dir_ / "smc");
        useFolder(c.files);
        EXPECT_EQ(readTC0D(), c.expected) << c.what;
    }
}

// File numbers start at 1 and key numbers at 0, so fan1_input is read as F0Ac. An fpe2 value is
// the rpm times 4: 2160 gives 8640, or 21c0, and the highest that fits two bytes is 16383. "FS! "
// has one bit per fan in manual mode, here bit 0 for the first fan. #KEY counts seven: FNum, F0Ac,
// F0Mx, F0ID, F1Ac, "FS! " and itself, so F0Mx counts although its value cannot be read.
TEST_F(PlainFolder, FanFilesBecomeFanKeys) {
    useFolder({{"fan1_input", "2160\n"},
               {"fan1_max", "16384\n"},  // above what two fpe2 bytes hold
               {"fan1_label", "Left side\n"},
               {"fan1_manual", "1\n"},
               {"fan2_input", "1000\n"},
               {"fan2_manual", "0\n"}});
    io_connect_t h = 0;
    ASSERT_EQ(SMCOpen(&h), 0);
    const struct {
        const char *key;
        kern_return_t status;
        uint32_t size;
        // Values with zero bytes are built with an explicit length, because a plain literal would
        // end at the first zero. F0ID is four zero bytes and then the label, filled up with zeros
        // to 16.
        std::string bytes;
    } cases[] = {
        {"FNum", KERN_SUCCESS, 1, "\x02"},
        {"F0Ac", KERN_SUCCESS, 2, "\x21\xc0"},
        {"F1Ac", KERN_SUCCESS, 2, "\x0f\xa0"},
        {"F0Mx", kIOReturnIOError, 2, std::string(2, '\0')},
        {"F0Mn", KERN_SUCCESS, 0, ""},  // no fan1_min: no such key
        {"FS! ", KERN_SUCCESS, 2, std::string("\x00\x01", 2)},
        {"F0ID", KERN_SUCCESS, 16, std::string(4, '\0') + "Left side" + std::string(3, '\0')},
        {"#KEY", KERN_SUCCESS, 4, std::string("\0\0\0\x07", 4)},
    };
    for (const auto &c : cases) {
        SMCValue v;
        EXPECT_EQ(SMCReadKey2(c.key, &v, h), c.status) << c.key;
        EXPECT_EQ(v.size, c.size) << c.key;
        // Compares as many bytes as the case expects; for the absent key that is none, and the
        // size check above does the work.
        EXPECT_EQ(std::string(v.bytes, c.bytes.size()), c.bytes) << c.key;
    }
    SMCClose(h);
}

// Each case holds one layout, and the expected text shows which file feeds which key. F0Tg comes
// from fan1_target in the first layout and from fan1_output in the T2 one. pwm1_enable 2 means
// automatic, so "FS! " stays 0, while fan1_manual 1 sets its bit. A label "Fan 0" beside
// pwm1_enable yields no F0ID, but beside fan1_manual it does. #KEY confirms that no further key
// appears: the first case has FNum, five fan keys, "FS! ", TC0D and itself, which makes 9.
TEST_F(PlainFolder, FanFilesOfEachLayout) {
    const struct {
        const char *what;
        Files files;
        std::string view;  // FNum, F0Ac, F0Tg, F0ID, "FS! ", "#KEY"
    } cases[] = {
        {"7.3: hwmon/hwmonN/ with fanN_target, pwmN_enable and the driver's own label: no F0ID",
         {{"hwmon/hwmon3/name", "applesmc\n"},
          {"hwmon/hwmon3/fan1_input", "1200\n"},
          {"hwmon/hwmon3/fan1_min", "1000\n"},
          {"hwmon/hwmon3/fan1_max", "6000\n"},
          {"hwmon/hwmon3/fan1_safe", "0\n"},
          {"hwmon/hwmon3/fan1_target", "1300\n"},
          {"hwmon/hwmon3/fan1_label", "Fan 0\n"},
          {"hwmon/hwmon3/pwm1_enable", "2\n"},
          {"hwmon/hwmon3/temp1_input", "53750\n"},
          {"hwmon/hwmon3/temp1_label", "TC0D\n"}},
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=12c0 status=00000000\n"
         "F0Tg [fpe2] size=2 bytes=1450 status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [ui16] size=2 bytes=0000 status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000009 status=00000000\n"},
        {"7.3: a label read from F0ID at load is the key's",
         {{"hwmon/hwmon3/fan1_input", "1200\n"},
          {"hwmon/hwmon3/fan1_label", "Left\n"},
          {"hwmon/hwmon3/pwm1_enable", "2\n"}},
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=12c0 status=00000000\n"
         "F0Tg [] size=0 bytes= status=00000000\n"
         "F0ID [{fds] size=16 bytes=000000004c6566740000000000000000 status=00000000\n"
         "FS!  [ui16] size=2 bytes=0000 status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000005 status=00000000\n"},
        {"mainline: the label is always F0ID's, even one that reads \"Fan 0\"",
         {{"fan1_input", "1200\n"}, {"fan1_label", "Fan 0\n"}, {"fan1_manual", "0\n"}},
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=12c0 status=00000000\n"
         "F0Tg [] size=0 bytes= status=00000000\n"
         "F0ID [{fds] size=16 bytes=0000000046616e203000000000000000 status=00000000\n"
         "FS!  [ui16] size=2 bytes=0000 status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000005 status=00000000\n"},
        {"T2 patch set: whole rpm of the floats, fanN_manual of F0Md, no label file",
         {{"fan1_input", "2530\n"},
          {"fan1_min", "1700\n"},
          {"fan1_max", "4922\n"},
          {"fan1_output", "2530\n"},
          {"fan1_manual", "1\n"}},
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=2788 status=00000000\n"
         "F0Tg [fpe2] size=2 bytes=2788 status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [ui16] size=2 bytes=0001 status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000007 status=00000000\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Files left from the case before would mix two layouts in one folder.
        std::filesystem::remove_all(dir_ / "smc");
        useFolder(c.files);
        EXPECT_EQ(onConnection([](io_connect_t h) {
                      std::string text;
                      for (const char *key : {"FNum", "F0Ac", "F0Tg", "F0ID", "FS! ", "#KEY"})
                          text += readTranscript(key, h);
                      return text;
                  }),
                  c.view);
    }
}

// The files change while the connection stays open, so a value kept from the first reads would
// show up again in the last two lines. 1000 rpm must then read 0fa0, and -250, a quarter of a
// degree below zero, ffc0.
TEST_F(PlainFolder, EveryReadReadsTheFileAfresh) {
    useFolder({{"fan1_input", "2160\n"}, {"temp1_label", "TC0D\n"}, {"temp1_input", "53750\n"}});
    std::string view = onConnection([this](io_connect_t h) {
        std::string text = readTranscript("F0Ac", h) + readTranscript("TC0D", h);
        writeFile(dir_ / "smc" / "fan1_input", "1000\n");
        writeFile(dir_ / "smc" / "temp1_input", "-250\n");
        return text + readTranscript("F0Ac", h) + readTranscript("TC0D", h);
    });
    EXPECT_EQ(view,
              "F0Ac [fpe2] size=2 bytes=21c0 status=00000000\n"
              "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
              "F0Ac [fpe2] size=2 bytes=0fa0 status=00000000\n"
              "TC0D [sp78] size=2 bytes=ffc0 status=00000000\n");
}

// The "unrelated" folder has the driver's name and a fan label but no input or key table file,
// which shows that neither a name nor a label is enough to be accepted.
TEST_F(PlainFolder, NoDriverFolderIsNoSmcWithAReasonOnStandardError) {
    std::filesystem::create_directories(dir_ / "empty");
    std::filesystem::create_directories(dir_ / "unrelated" / "hwmon" / "hwmon0");
    writeFile(dir_ / "unrelated" / "name", "applesmc\n");
    writeFile(dir_ / "unrelated" / "fan1_label", "Left\n");
    writeFile(dir_ / "unrelated" / "hwmon" / "hwmon0" / "name", "applesmc\n");
    const struct {
        const char *folder;
        // Only the start of the message after the device is compared, so a case may give a shorter
        // text than the full reason.
        std::string reason;
    } cases[] = {
        {"absent", ": not a folder; no SMC"},
        {"empty",
         ": none of the applesmc driver's files (key_count, key_at_index*, fan1_input or temp1_input, "
         "there or in hwmon/hwmonN/); no SMC"},
        {"unrelated", ": none of the applesmc driver's files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string device = "sysfs:" + (dir_ / c.folder).string();
        sysfs_.emplace("SMC_DEVICE", device);
        // A value other than 0, so that the last check can tell a handle left alone from one that
        // was cleared.
        io_connect_t h = 7;
        std::string out;
        // The two streams are captured apart: the general error belongs on standard output, and
        // the reason on standard error.
        std::string err = capturedStderr([&] { out = capturedStdout([&] { EXPECT_EQ(SMCOpen(&h), 1); }); });
        EXPECT_EQ(out, "Error: no SMC found\n");
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(err.rfind("AppleSMC stand-in: SMC_DEVICE=" + device + c.reason, 0), 0u) << err;
        // One newline means the reason is given once, on a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(h, 7u);
    }
}

}  // namespace
