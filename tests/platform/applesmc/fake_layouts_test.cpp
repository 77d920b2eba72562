// What the fake serves for each kernel layout, read and written with plain
// open/read/write on the mount: the text, errors and modes the kernels'
// files have, as checked from their sources (the platform notes). Tests of
// the device on the fake rely on these.
#include "case_name.h"
#include "fake_device_fixture.h"
#include "requirements.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstdio>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

std::string preT2Laptop() { return readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"); }
std::string t2Laptop() { return readFile(SMC_PROFILE_DIR "/macbookpro-t2.txt"); }

// Keys around and inside the temperature range: SAAA before the first 'T'
// key and UAAA after it get no file; TB0T is not sp78; TC0D is -127 degrees;
// TL0Z is three bytes. LONG (key index 2) is longer than 32 bytes.
std::string temperatures() {
    return "  FNum  [ui8 ]  (bytes 00)\n"
           "  LONG  [ch8*]  (bytes 01 02 +38 more)\n"
           "  SAAA  [sp78]  (bytes 10 00)\n"
           "  TA0P  [sp78]  (bytes 1e 40)\n"
           "  TB0T  [ui8 ]  (bytes 20)\n"
           "  TC0D  [sp78]  (bytes 81 00)\n"
           "  TL0Z  [sp78]  (bytes 12 34 56)\n"
           "  UAAA  [sp78]  (bytes 10 00)\n";
}

// A charge limit (80 %), an fpe2 fan speed next to "flt " ones (-1.0 and
// 0.5) and "FS! " instead of F0Md.
std::string t2Mixed() {
    return "  BCLM  [ui8 ]  (bytes 50)\n"
           "  F0Ac  [fpe2]  (bytes 21 c0)\n"
           "  F0Mn  [flt ]  (bytes 00 00 00 3f)\n"
           "  F0Tg  [flt ]  (bytes 00 00 80 bf)\n"
           "  FNum  [ui8 ]  (bytes 01)\n"
           "  FS!   [ui16]  (bytes 00 01)\n";
}

// Two fans, the second without F1Sf, as 7.3 serves them: fan1_safe reads,
// fan2_safe fails.
std::string fanWithoutSafeSpeed() {
    return "  F0Ac  [fpe2]  (bytes 21 c0)\n"
           "  F0Mn  [fpe2]  (bytes 21 c0)\n"
           "  F0Mx  [fpe2]  (bytes 60 30)\n"
           "  F0Sf  [fpe2]  (bytes 3e 80)\n"
           "  F0Tg  [fpe2]  (bytes 21 c0)\n"
           "  F1Ac  [fpe2]  (bytes 1f 40)\n"
           "  F1Mn  [fpe2]  (bytes 1f 40)\n"
           "  F1Mx  [fpe2]  (bytes 59 10)\n"
           "  F1Tg  [fpe2]  (bytes 1f 40)\n"
           "  FNum  [ui8 ]  (bytes 02)\n"
           "  FS!   [ui16]  (bytes 00 00)\n";
}

// T keys around two that fail: the driver cannot learn TB0T (no binary
// search for "T", "U", FNum or the keys asked at load passes it, so the
// driver loads) and TM0P's value cannot be read. Searches for TA0P and
// TC0D pass TB0T.
std::string failingTemperatures() {
    return "  FNum  [ui8 ]  (bytes 00)\n"
           "  TA0P  [sp78]  (bytes 1e 40)\n"
           "  TB0T  [sp78]  (bytes 1d a0)\n"
           "  TC0D  [sp78]  (bytes 35 c0)\n"
           "  TC0P  [sp78]  (bytes 81 00)\n"
           "  TM0P  [sp78]  (bytes 2c 40)\n"
           "  TW0P  [sp78]  (bytes 2b 00)\n"
           "fail info TB0T e00002ca\n"
           "fail read TM0P e00002ca\n";
}

// Five fans counted, with none of their keys.
// macsmc_hwmon's types beside "flt ": an fpe2 fan with "FS! ", a ui16
// current, a power it cannot read, si8, fp88 and sp4b sensors, and an fpa6
// one, which it does not read (its fixed-point types are fp2e to fp88,
// fpe2 and sp1e to spf0).
std::string macsmcTypes() {
    return "  F0Ac  [fpe2]  (bytes 21 c0)\n"
           "  F0Mn  [fpe2]  (bytes 1f 40)\n"
           "  F0Mx  [fpe2]  (bytes 60 30)\n"
           "  F0Tg  [fpe2]  (bytes 21 c0)\n"
           "  FNum  [ui8 ]  (bytes 01)\n"
           "  FS!   [ui16]  (bytes 00 00)\n"
           "  IC0R  [ui16]  (bytes 01 f4)\n"
           "  PC0C  [ch8*]  (bytes 41 42)\n"
           "  TA0P  [si8 ]  (bytes d8)\n"
           "  TB0T  [fp88]  (bytes 1e 80)\n"
           "  TC0P  [fpa6]  (bytes 1e 80)\n"
           "  VP0R  [sp4b]  (bytes 60 00)\n";
}

std::string fiveFans() { return "  FNum  [ui8 ]  (bytes 05)\n"; }
// No FNum at all.
std::string withoutFanCount() { return "  TA0P  [sp78]  (bytes 1e 40)\n"; }

enum class Op { read, readHex, readLink, openForWriting, write, mode, list };

// One access and its outcome: the text read (hex for readHex), a link's target, "ok" for a
// write or an open for writing, the mode as "0644", the names in a folder, or the errno's name.
struct Check {
    Op op;
    const char *path;
    std::string expected;
    const char *written = "";
};

Check read(const char *path, std::string expected) { return {Op::read, path, std::move(expected)}; }
Check readHex(const char *path, std::string expected) { return {Op::readHex, path, std::move(expected)}; }
Check readLink(const char *path, std::string expected) { return {Op::readLink, path, std::move(expected)}; }
Check openForWriting(const char *path, std::string expected) { return {Op::openForWriting, path, std::move(expected)}; }
Check write(const char *path, const char *text, std::string expected) {
    return {Op::write, path, std::move(expected), text};
}
Check mode(const char *path, std::string expected) { return {Op::mode, path, std::move(expected)}; }
Check list(const char *path, std::string expected) { return {Op::list, path, std::move(expected)}; }

struct Machine {
    const char *name;
    const char *layout;
    std::string (*profile)();
    std::vector<Check> checks;  // in order: writes change what later reads see
};

void PrintTo(const Machine &m, std::ostream *os) { *os << m.name; }

std::string errorName(int error) {
    switch (error) {
    case EINVAL: return "EINVAL";
    case EACCES: return "EACCES";
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case ERANGE: return "ERANGE";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    default: return "errno " + std::to_string(error);
    }
}

std::string hex(const std::string &bytes) {
    std::string text;
    char buf[3];
    for (char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        text += buf;
    }
    return text;
}

std::string readAll(const std::string &path, bool asHex) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return errorName(errno);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int error = errno;
    ::close(fd);
    if (n < 0) return errorName(error);
    return asHex ? hex(text) : text;
}

std::string linkTarget(const std::string &path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return errorName(errno);
    return std::string(buf, static_cast<size_t>(n));
}

std::string openWritable(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return errorName(errno);
    ::close(fd);
    return "ok";
}

std::string writeAll(const std::string &path, const std::string &text) {
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return errorName(errno);
    ssize_t n = ::write(fd, text.data(), text.size());
    int error = errno;
    ::close(fd);
    if (n < 0) return errorName(error);
    return n == static_cast<ssize_t>(text.size()) ? "ok" : "short write";
}

std::string modeOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errorName(errno);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", st.st_mode & 07777);
    return buf;
}

std::string folderListing(const std::string &path) {
    DIR *dir = ::opendir(path.c_str());
    if (!dir) return errorName(errno);
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto &name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

std::string outcome(const std::filesystem::path &mount, const Check &c) {
    std::string path = (mount / c.path).string();
    switch (c.op) {
    case Op::read: return readAll(path, false);
    case Op::readHex: return readAll(path, true);
    case Op::readLink: return linkTarget(path);
    case Op::openForWriting: return openWritable(path);
    case Op::write: return writeAll(path, c.written);
    case Op::mode: return modeOf(path);
    case Op::list: return folderListing(path);
    }
    return "";
}

const std::string kZeros38(76, '0');

// What every 2.6.37 to 3.x layout serves on the pre-T2 laptop: mainline's
// fan files, whose writes take the leading digits and refuse only speeds
// above 0x4000. F0Tg is key index 15.
std::vector<Check> kernel3xOnPreT2() {
    return {read("name", "applesmc\n"),
            read("fan1_input", "2160\n"),
            read("fan1_label", "Left       \n"),
            mode("fan1_output", "0644"),
            mode("fan1_manual", "0644"),
            read("temp1_input", "30250\n"),
            write("fan1_output", "1000x", "ok"),
            read("fan1_output", "1000\n"),
            write("fan1_output", "16385", "EINVAL"),
            read("fan1_output", "1000\n"),
            write("fan1_output", "16384", "ok"),
            read("fan1_output", "0\n"),
            write("key_at_index", "15", "ok"),
            read("key_at_index_name", "F0Tg\n"),
            readHex("key_at_index_data", "0000"),
            write("fan1_min", "3000", "ok"),
            read("fan1_min", "3000\n"),
            write("fan1_min", "+2500", "ok"),
            read("fan1_min", "0\n"),
            write("fan2_manual", "1x", "ok"),
            read("fan2_manual", "1\n"),
            write("fan2_manual", "abc", "ok"),
            read("fan2_manual", "0\n"),
            read("battery_charge_limit", "ENOENT")};
}

// Four fans at most; and the driver loads without FNum, with no fan files.
std::vector<Check> kernel3xFanCount() {
    return {read("fan4_input", "EINVAL"), mode("fan4_manual", "0644"), read("fan5_input", "ENOENT"),
            read("fan5_manual", "ENOENT")};
}
std::vector<Check> kernel3xWithoutFanCount() {
    return {read("temp1_input", "30250\n"), read("fan1_input", "ENOENT"), read("fan1_manual", "ENOENT"),
            read("key_count", "2\n")};
}

const Machine kMachines[] = {
    {"MainlineOnPreT2",
     "mainline",
     preT2Laptop,
     {read("name", "applesmc\n"),
      mode("name", "0444"),
      list("hwmon", "hwmon3"),
      list("hwmon/hwmon3", "device power subsystem uevent"),
      read("hwmon/hwmon3/name", "ENOENT"),
      read("fan1_input", "2160\n"),
      mode("fan1_input", "0444"),
      mode("fan1_min", "0644"),
      mode("fan1_output", "0644"),
      mode("fan1_max", "0444"),
      mode("fan1_safe", "0444"),
      mode("fan1_manual", "0644"),
      mode("fan1_label", "0444"),
      read("fan1_label", "Left       \n"),
      read("fan3_input", "ENOENT"),
      openForWriting("fan1_input", "EACCES"),
      openForWriting("key_count", "EACCES"),
      openForWriting("fan1_min", "ok"),
      write("fan1_min", "3000\n", "ok"),
      read("fan1_min", "3000\n"),
      write("fan1_min", "+2500", "ok"),
      read("fan1_min", "2500\n"),
      write("fan1_output", "16383", "ok"),
      read("fan1_output", "16383\n"),
      read("fan1_output", "16383\n"),
      write("fan2_manual", "5", "ok"),
      read("fan2_manual", "1\n"),
      read("fan1_manual", "0\n"),
      write("fan2_manual", "0", "ok"),
      read("fan2_manual", "0\n"),
      read("temp1_label", "TA0P\n"),
      read("temp1_input", "30250\n"),
      mode("temp1_input", "0444"),
      read("battery_charge_limit", "ENOENT"),
      read("pwm1_enable", "ENOENT")}},
    {"MainlineTemperatureRange",
     "mainline",
     temperatures,
     {read("fan1_input", "ENOENT"), write("key_at_index", "+2\n", "ok"), read("key_at_index_name", "LONG\n"),
      readHex("key_at_index_data", "0102" + kZeros38), write("key_at_index", "9", "EINVAL"),
      read("key_at_index", "2\n")}},
    {"MainlineOnT2",
     "mainline-on-t2",
     t2Laptop,
     {read("fan1_input", "EINVAL"), read("fan1_min", "EINVAL"), read("fan1_output", "EINVAL"),
      write("fan1_output", "2000", "EINVAL"), read("fan1_manual", "EINVAL"), write("fan1_manual", "1", "EINVAL"),
      read("fan1_label", "EINVAL"), write("key_at_index", "10", "ok"), read("key_at_index_name", "F0Ac\n"),
      readHex("key_at_index_data", "00201e45"), read("temp1_input", "30500\n"),
      read("battery_charge_limit", "ENOENT")}},
    {"MainlineIgnoresT2Keys",
     "mainline",
     t2Mixed,
     {read("battery_charge_limit", "ENOENT"), read("fan1_input", "2160\n"), read("fan1_output", "EINVAL")}},
    {"T2",
     "t2",
     t2Laptop,
     {read("fan1_input", "2530\n"),
      read("fan1_min", "1836\n"),
      read("fan1_max", "5616\n"),
      read("fan1_safe", "EINVAL"),
      read("fan2_input", "2398\n"),
      read("fan1_label", "EINVAL"),
      read("fan1_manual", "0\n"),
      read("fan2_manual", "1\n"),
      write("fan1_manual", "3", "ok"),
      read("fan1_manual", "1\n"),
      write("fan1_manual", "2", "ok"),
      read("fan1_manual", "0\n"),
      write("fan1_output", "2000", "ok"),
      read("fan1_output", "2000\n"),
      write("key_at_index", "14", "ok"),
      read("key_at_index_name", "F0Tg\n"),
      readHex("key_at_index_data", "0000fa44"),
      write("fan1_min", "16384", "EINVAL"),
      read("battery_charge_limit", "100\n"),
      mode("fan1_manual", "0644")}},
    {"T2ChargeLimitAndMixedFanKeys",
     "t2",
     t2Mixed,
     {read("battery_charge_limit", "80\n"), mode("battery_charge_limit", "0644"),
      write("battery_charge_limit", "100", "ok"), read("battery_charge_limit", "100\n"), read("fan1_input", "2160\n"),
      read("fan1_output", "0\n"), read("fan1_min", "0\n"), read("fan1_manual", "1\n"), write("fan1_manual", "0", "ok"),
      read("fan1_manual", "0\n")}},
    {"Hwmon73OnPreT2",
     "7.3",
     preT2Laptop,
     {read("name", "applesmc\n"),
      read("hwmon/hwmon3/name", "applesmc\n"),
      readLink("hwmon/hwmon3/device", "../.."),
      read("hwmon/hwmon3/device/name", "applesmc\n"),
      read("fan1_input", "ENOENT"),
      read("temp1_input", "ENOENT"),
      mode("key_count", "0444"),
      mode("key_at_index", "0644"),
      read("hwmon/hwmon3/key_count", "ENOENT"),
      read("hwmon/hwmon3/fan1_input", "2160\n"),
      mode("hwmon/hwmon3/fan1_input", "0444"),
      openForWriting("hwmon/hwmon3/fan1_input", "EACCES"),
      mode("hwmon/hwmon3/fan1_min", "0644"),
      mode("hwmon/hwmon3/fan1_target", "0644"),
      mode("hwmon/hwmon3/fan1_max", "0444"),
      openForWriting("hwmon/hwmon3/fan1_max", "EACCES"),
      mode("hwmon/hwmon3/fan1_safe", "0444"),
      read("hwmon/hwmon3/fan1_safe", "0\n"),
      mode("hwmon/hwmon3/fan1_label", "0444"),
      mode("hwmon/hwmon3/pwm1_enable", "0644"),
      read("hwmon/hwmon3/fan1_output", "ENOENT"),
      read("hwmon/hwmon3/fan1_manual", "ENOENT"),
      read("hwmon/hwmon3/pwm1", "ENOENT"),
      read("hwmon/hwmon3/fan1_label", "Left       \n"),
      read("hwmon/hwmon3/pwm1_enable", "2\n"),
      read("hwmon/hwmon3/pwm1_enable", "2\n"),
      write("hwmon/hwmon3/pwm1_enable", "1", "ok"),
      read("hwmon/hwmon3/pwm1_enable", "1\n"),
      read("hwmon/hwmon3/pwm2_enable", "2\n"),
      write("hwmon/hwmon3/pwm1_enable", "+2\n", "ok"),
      read("hwmon/hwmon3/pwm1_enable", "2\n"),
      write("hwmon/hwmon3/fan1_min", "-9223372036854775808", "EINVAL"),
      write("hwmon/hwmon3/fan1_target", "+4000\n", "ok"),
      read("hwmon/hwmon3/fan1_target", "4000\n"),
      write("hwmon/hwmon3/fan1_min", "16383", "ok"),
      read("hwmon/hwmon3/fan1_min", "16383\n"),
      read("hwmon/hwmon3/temp1_label", "TA0P\n"),
      read("hwmon/hwmon3/temp1_input", "30250\n")}},
    {"Hwmon73SafeSpeedForEveryFan",
     "7.3",
     fanWithoutSafeSpeed,
     {read("hwmon/hwmon3/fan1_safe", "4000\n"), read("hwmon/hwmon3/fan2_safe", "EINVAL"),
      mode("hwmon/hwmon3/fan2_safe", "0444"), read("hwmon/hwmon3/fan2_label", "Fan 1\n"),
      read("hwmon/hwmon3/fan3_safe", "ENOENT")}},
    {"Hwmon73TemperatureRange",
     "7.3",
     temperatures,
     {mode("hwmon/hwmon3/temp1_input", "0444"), mode("hwmon/hwmon3/temp1_label", "0444"),
      read("hwmon/hwmon3/fan1_input", "ENOENT")}},
    {"Hwmon73OnT2",
     "7.3",
     t2Laptop,
     {read("hwmon/hwmon3/fan1_label", "Fan 0\n"), read("hwmon/hwmon3/fan2_label", "Fan 1\n"),
      read("hwmon/hwmon3/fan1_input", "EINVAL"), read("hwmon/hwmon3/fan1_safe", "EINVAL"),
      read("hwmon/hwmon3/pwm1_enable", "EINVAL"), write("hwmon/hwmon3/pwm1_enable", "1", "EINVAL")}},
    // What sysfs puts beside the driver's files, in the platform device's
    // folder, the ACPI device's and the hwmon folder's.
    {"PlatformDeviceFolder",
     "mainline",
     preT2Laptop,
     {read("uevent", "DRIVER=applesmc\nMODALIAS=platform:applesmc\n"), mode("uevent", "0644"),
      read("modalias", "platform:applesmc\n"), readLink("driver", "../../../bus/platform/drivers/applesmc"),
      readLink("subsystem", "../../../bus/platform"), read("power/runtime_status", "unsupported\n"),
      write("power/control", "on", "ok"), read("power/control", "on\n"), write("power/control", "off", "EINVAL"),
      write("uevent", "change", "ok"), write("uevent", "nonsense", "EINVAL"), read("hid", "ENOENT"),
      readLink("hwmon/hwmon3/subsystem", "../../../../../class/hwmon"), read("hwmon/hwmon3/uevent", "")}},
    {"AcpiDeviceFolder",
     "t2",
     t2Laptop,
     {read("hid", "APP0001\n"), read("path", "\\_SB_.PCI0.LPCB.SMC_\n"), read("status", "15\n"),
      read("modalias", "acpi:APP0001:\n"), read("uevent", "DRIVER=applesmc\nMODALIAS=acpi:APP0001:\n"),
      readLink("driver", "../../../../../../bus/acpi/drivers/applesmc"), read("power/runtime_status", "unsupported\n"),
      read("driver_override", "ENOENT")}},
    {"MainlineFiveFans", "mainline", fiveFans, {read("fan5_input", "EINVAL"), read("fan6_input", "ENOENT")}},
    // The one-byte TB0T's file is read-only like the others.
    {"Kernel3xUnsignedTemperatures", "3.x-unsigned", temperatures, {mode("temp2_input", "0444")}},
    {"Kernel3xUnsignedOnPreT2", "3.x-unsigned", preT2Laptop, kernel3xOnPreT2()},
    {"Kernel3xSp78OnPreT2", "3.x-sp78", preT2Laptop, kernel3xOnPreT2()},
    {"Kernel3xIndexOnPreT2", "3.x-index", preT2Laptop, kernel3xOnPreT2()},
    {"Kernel3xUnsignedFiveFans", "3.x-unsigned", fiveFans, kernel3xFanCount()},
    {"Kernel3xSp78FiveFans", "3.x-sp78", fiveFans, kernel3xFanCount()},
    {"Kernel3xIndexFiveFans", "3.x-index", fiveFans, kernel3xFanCount()},
    {"Kernel3xUnsignedWithoutFanCount", "3.x-unsigned", withoutFanCount, kernel3xWithoutFanCount()},
    {"Kernel3xSp78WithoutFanCount", "3.x-sp78", withoutFanCount, kernel3xWithoutFanCount()},
    {"Kernel3xIndexWithoutFanCount", "3.x-index", withoutFanCount, kernel3xWithoutFanCount()},
    // macsmc_hwmon: no key table, every T, P, I and V key labelled with
    // itself in m°C, µW, mA and mV ("in" from 0), fans named from 0, the
    // target writable within the live bounds, 0 for automatic.
    {"MacsmcOnT2",
     "macsmc",
     t2Laptop,
     {read("key_count", "ENOENT"),
      read("hwmon/hwmon3/name", "macsmc_hwmon\n"),
      read("hwmon/hwmon3/temp1_label", "TA0P\n"),
      read("hwmon/hwmon3/temp1_input", "30500\n"),
      read("hwmon/hwmon3/temp12_label", "Ts1P\n"),
      read("hwmon/hwmon3/temp13_label", "ENOENT"),
      read("hwmon/hwmon3/power1_label", "PSTR\n"),
      read("hwmon/hwmon3/power1_input", "13750000\n"),
      read("hwmon/hwmon3/in0_label", "VD0R\n"),
      read("hwmon/hwmon3/in0_input", "20187\n"),
      read("hwmon/hwmon3/curr1_label", "ENOENT"),
      mode("hwmon/hwmon3/temp1_input", "0444"),
      read("hwmon/hwmon3/fan1_label", "Fan 0\n"),
      read("hwmon/hwmon3/fan2_label", "Fan 1\n"),
      read("hwmon/hwmon3/fan1_input", "2530\n"),
      read("hwmon/hwmon3/fan1_min", "1836\n"),
      read("hwmon/hwmon3/fan1_max", "5616\n"),
      mode("hwmon/hwmon3/fan1_min", "0444"),
      mode("hwmon/hwmon3/fan1_target", "0644"),
      write("hwmon/hwmon3/fan1_min", "2000", "EACCES"),
      write("hwmon/hwmon3/fan1_target", "3000", "ok"),
      read("hwmon/hwmon3/fan1_target", "3000\n"),
      write("hwmon/hwmon3/fan1_target", "0", "ok"),
      read("hwmon/hwmon3/fan3_input", "ENOENT"),
      read("uevent", "DRIVER=macsmc_hwmon\nMODALIAS=platform:macsmc_hwmon\n")}},
    {"MacsmcFanControlOff",
     "macsmc-fan-control-off",
     t2Laptop,
     {mode("hwmon/hwmon3/fan1_target", "0444"), openForWriting("hwmon/hwmon3/fan1_target", "EACCES"),
      read("hwmon/hwmon3/fan1_target", "2530\n")}},
    {"MacsmcTypes",
     "macsmc",
     macsmcTypes,
     {read("hwmon/hwmon3/fan1_input", "2160\n"), read("hwmon/hwmon3/fan1_max", "6156\n"),
      read("hwmon/hwmon3/curr1_label", "IC0R\n"), read("hwmon/hwmon3/curr1_input", "500000\n"),
      read("hwmon/hwmon3/power1_label", "PC0C\n"), read("hwmon/hwmon3/power1_input", "EOPNOTSUPP"),
      read("hwmon/hwmon3/temp1_input", "-40000\n"), read("hwmon/hwmon3/temp2_input", "30500\n"),
      read("hwmon/hwmon3/temp3_label", "TC0P\n"), read("hwmon/hwmon3/temp3_input", "EOPNOTSUPP"),
      read("hwmon/hwmon3/in0_input", "12000\n"), mode("hwmon/hwmon3/fan1_target", "0644"),
      write("hwmon/hwmon3/fan1_target", "3000", "ok"), read("hwmon/hwmon3/fan1_target", "3000\n"),
      write("hwmon/hwmon3/fan1_target", "1999", "EINVAL")}},
};

class FakeLayouts : public FakeDeviceTest, public ::testing::WithParamInterface<Machine> {};

TEST_P(FakeLayouts, ServeTheKernelsFiles) {
    const Machine &m = GetParam();
    useProfile(m.profile());
    MOUNT_FAKE({std::string("--layout=") + m.layout});
    for (const Check &c : m.checks) {
        std::string what = c.path + std::string(c.op == Op::write ? " <- " + std::string(c.written) : "");
        EXPECT_EQ(outcome(fake_->dir(), c), c.expected) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FakeLayouts, ::testing::ValuesIn(kMachines), caseName);

// A case's name, and the layout and profile the fake serves for it.
struct OnLayout {
    const char *name;
    const char *layout;
    std::string (*profile)();
};

template <std::derived_from<OnLayout> Case>
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

// A FakeDeviceTest over a table of cases on layouts.
template <class Case>
class FakeLayoutTable : public FakeDeviceTest, public ::testing::WithParamInterface<Case> {
protected:
    void mountOnLayout() {
        useProfile(this->GetParam().profile());
        mountFake({std::string("--layout=") + this->GetParam().layout});
    }
};

// One temperature file pair as read: the label and the input (text or errno's name).
struct Sensor {
    const char *label, *input;
};

// The temperature files a layout serves on a profile: temp1 onwards in its
// numbering, and neither file past the last.
struct TemperatureFiles : OnLayout {
    const char *dir;  // where the files are, from the mount
    std::vector<Sensor> sensors;
};

const TemperatureFiles kTemperatureFiles[] = {
    {{"MainlineTemperatureRange", "mainline", temperatures},
     "",
     {{"TA0P\n", "30250\n"}, {"TC0D\n", "-127000\n"}, {"TL0Z\n", "EINVAL"}}},
    {{"Hwmon73TemperatureRange", "7.3", temperatures},
     "hwmon/hwmon3/",
     {{"TA0P\n", "30250\n"}, {"TC0D\n", "-127000\n"}, {"TL0Z\n", "EINVAL"}}},
    // Every T key unsigned: the one-byte TB0T is 0x20 x 4000; -127 degrees
    // is 129000; the three-byte TL0Z fails.
    {{"Kernel3xUnsignedTemperatures", "3.x-unsigned", temperatures},
     "",
     {{"TA0P\n", "30250\n"}, {"TB0T\n", "128000\n"}, {"TC0D\n", "129000\n"}, {"TL0Z\n", "EINVAL"}}},
    // Every T key, but only 2-byte sp78 ones read, signed.
    {{"Kernel3xSp78Temperatures", "3.x-sp78", temperatures},
     "",
     {{"TA0P\n", "30250\n"}, {"TB0T\n", "EINVAL"}, {"TC0D\n", "-127000\n"}, {"TL0Z\n", "EINVAL"}}},
    // The index array, as mainline's: the sp78 keys only, numbered densely.
    {{"Kernel3xIndexTemperatures", "3.x-index", temperatures},
     "",
     {{"TA0P\n", "30250\n"}, {"TC0D\n", "-127000\n"}, {"TL0Z\n", "EINVAL"}}},
    // By position, TB0T keeps its number and both its files fail; the
    // others are read as entries, with no search that passes TB0T.
    {{"Kernel3xUnsignedFailingTemperatures", "3.x-unsigned", failingTemperatures},
     "",
     {{"TA0P\n", "30250\n"},
      {"EIO", "EIO"},
      {"TC0D\n", "53750\n"},
      {"TC0P\n", "129000\n"},  // -127 degrees, unsigned
      {"TM0P\n", "EIO"},
      {"TW0P\n", "43000\n"}}},
    {{"Kernel3xSp78FailingTemperatures", "3.x-sp78", failingTemperatures},
     "",
     {{"TA0P\n", "30250\n"},
      {"EIO", "EIO"},
      {"TC0D\n", "53750\n"},
      {"TC0P\n", "-127000\n"},  // signed, as sp78
      {"TM0P\n", "EIO"},
      {"TW0P\n", "43000\n"}}},
    // The index array leaves TB0T out; TA0P and TC0D are read by a search that passes it.
    {{"Kernel3xIndexFailingTemperatures", "3.x-index", failingTemperatures},
     "",
     {{"TA0P\n", "EIO"}, {"TC0D\n", "EIO"}, {"TC0P\n", "-127000\n"}, {"TM0P\n", "EIO"}, {"TW0P\n", "43000\n"}}},
};

using FakeTemperatureFiles = FakeLayoutTable<TemperatureFiles>;

TEST_P(FakeTemperatureFiles, NumberAndReadTheLayoutsTemperatureKeys) {
    const TemperatureFiles &t = GetParam();
    mountOnLayout();
    REQUIRE_FAKE(*fake_);
    auto file = [&](size_t sensor, const char *kind) {
        return (fake_->dir() / (t.dir + ("temp" + std::to_string(sensor + 1)) + "_" + kind)).string();
    };
    for (size_t i = 0; i < t.sensors.size(); ++i) {
        EXPECT_EQ(readAll(file(i, "label"), false), t.sensors[i].label) << file(i, "label");
        EXPECT_EQ(readAll(file(i, "input"), false), t.sensors[i].input) << file(i, "input");
    }
    EXPECT_EQ(readAll(file(t.sensors.size(), "label"), false), "ENOENT");
    EXPECT_EQ(readAll(file(t.sensors.size(), "input"), false), "ENOENT");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FakeTemperatureFiles, ::testing::ValuesIn(kTemperatureFiles), caseName);

// A write a file refuses, and the errno's name it fails with.
struct Refusal {
    const char *text, *error;
};

// The writes a layout's file refuses on a profile: each fails and leaves
// what the file reads as it was.
struct RefusedWrites : OnLayout {
    const char *file;
    std::vector<Refusal> refusals;
};

const RefusedWrites kRefusedWrites[] = {
    {{"MainlineFanOutput", "mainline", preT2Laptop},
     "fan1_output",
     {{"16384", "EINVAL"}, {"-1", "EINVAL"}, {"12 ", "EINVAL"}, {"12\n\n", "EINVAL"}}},
    {{"T2ChargeLimit", "t2", t2Mixed}, "battery_charge_limit", {{"101", "EINVAL"}, {"-1", "EINVAL"}}},
    {{"Hwmon73PwmEnable", "7.3", preT2Laptop},
     "hwmon/hwmon3/pwm1_enable",
     {{"3", "EINVAL"}, {"0", "EINVAL"}, {"abc", "EINVAL"}, {"-1", "EINVAL"}, {"99999999999999999999", "ERANGE"}}},
    {{"Hwmon73FanTarget", "7.3", preT2Laptop},
     "hwmon/hwmon3/fan1_target",
     {{"16384", "EINVAL"}, {"-1", "EINVAL"}, {"abc", "EINVAL"}, {"12x", "EINVAL"}}},
    // Past what a long holds, either way.
    {{"Hwmon73FanTargetOverflow", "7.3", preT2Laptop},
     "hwmon/hwmon3/fan1_target",
     {{"9223372036854775808", "ERANGE"}, {"-9223372036854775809", "ERANGE"}}},
    // Outside the live minimum (1836) and maximum (5616).
    {{"MacsmcFanTarget", "macsmc", t2Laptop},
     "hwmon/hwmon3/fan1_target",
     {{"1835", "EINVAL"}, {"5617", "EINVAL"}, {"-1", "EINVAL"}}},
};

using FakeRefusedWrites = FakeLayoutTable<RefusedWrites>;

TEST_P(FakeRefusedWrites, FailAndLeaveTheFileAsItWas) {
    const RefusedWrites &r = GetParam();
    mountOnLayout();
    REQUIRE_FAKE(*fake_);
    std::string path = (fake_->dir() / r.file).string();
    std::string before = readAll(path, false);
    ASSERT_TRUE(!before.empty() && before.back() == '\n') << before;  // a value, not an errno's name
    for (const Refusal &refusal : r.refusals) {
        EXPECT_EQ(writeAll(path, refusal.text), refusal.error) << r.file << " <- " << refusal.text;
        EXPECT_EQ(readAll(path, false), before) << r.file << " <- " << refusal.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FakeRefusedWrites, ::testing::ValuesIn(kRefusedWrites), caseName);

// The hwmon folder as the system numbered it: --hwmon says, with no hwmon0 left behind.
TEST_F(FakeDeviceTest, HwmonFolderTakesTheNumberGiven) {
    useProfile(preT2Laptop());
    MOUNT_FAKE({"--layout=7.3", "--hwmon=12"});
    EXPECT_EQ(folderListing((fake_->dir() / "hwmon").string()), "hwmon12");
    EXPECT_EQ(readAll((fake_->dir() / "hwmon/hwmon12/fan1_input").string(), false), "2160\n");
    EXPECT_EQ(readAll((fake_->dir() / "hwmon/hwmon12/device/name").string(), false), "applesmc\n");
}

class FakeLayoutOption : public FakeDeviceTest {};

TEST_F(FakeLayoutOption, UnknownLayoutIsAUsageError) {
    REQUIRE_OR_SKIP(fuseAbsence().empty(), fuseAbsence());
    useProfile(preT2Laptop());
    for (const char *option : {"--layout=2.6.36", "--hwmon=x"}) {
        mountFake({option});
        EXPECT_EQ(fake_->state(), FakeMount::State::failed) << option;
        EXPECT_EQ(fake_->reason().rfind("applesmc_fake exited with 64: ", 0), 0u) << fake_->reason();
    }
}

}  // namespace
