/*
 * Finds the SMC driver's folder, tells which layout its files follow, and reports what its
 * temperatures, fans and key table give. gatherDriver looks for the folder first, then for the
 * sensor files in it or in a hwmon folder beneath. The layout comes next, because judging readings
 * and fan writes depends on it. File contents are read through the caller's BoundedReader, so a
 * read that hangs marks the driver jammed and leaves later readings missing. Existence and write
 * permission are judged from file metadata alone, and nothing is written.
 */
#include "driver_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

#include "applesmc/driver_places.h"

namespace orvex::doctor {

namespace fs = std::filesystem;

namespace {

using platform::applesmc::kSmcHwmonNames;
constexpr const char *kMacsmcHwmonName = "macsmc_hwmon";
constexpr const char *kKeyTableFiles[] = {"key_count", "key_at_index"};
// A reading of 128000 or more from the unsigned 3.x files stands for this below zero.
constexpr long kUnsignedWrap = 256000;
constexpr long kAbsentReading = -127000;

bool exists(const std::string &path) {
    struct stat st {};
    // lstat does not follow a link, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool ownerWritable(const std::string &path) {
    struct stat st {};
    // The mode bit is tested rather than access(2), which would let root through even where the
    // file has no write bit.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

std::optional<long> number(const std::string &text) {
    std::string line = firstLine(text);
    long value = 0;
    // from_chars takes no leading blank or plus sign, and the whole line must be used up: "45000"
    // passes, "45000 C" does not.
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
    return value;
}

// The numbers N of the files `prefix`N`suffix` in `dir`, in order.
std::vector<int> numbered(const std::string &dir, std::string_view prefix, std::string_view suffix) {
    std::vector<int> found;
    // With an error code, a missing folder yields an empty list instead of an exception.
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
        int n = 0;
        auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (failed == std::errc() && end == digits.data() + digits.size()) found.push_back(n);
    }
    // Directory order is unspecified; sorting by number puts hwmon2 before hwmon10.
    std::sort(found.begin(), found.end());
    return found;
}

bool holdsSensorFiles(const std::string &dir) { return exists(dir + "/fan1_input") || exists(dir + "/temp1_input"); }

// Nothing when the name cannot be read: sensorFolderOf still accepts such a folder, while
// hwmonDevices skips it.
std::optional<std::string> hwmonName(BoundedReader &reader, const std::string &dir) {
    ReadResult read = reader.read(dir + "/name");
    if (!read.ok()) return std::nullopt;
    return firstLine(read.text);
}

bool isSmcHwmonName(const std::string &name) {
    return std::find(std::begin(kSmcHwmonNames), std::end(kSmcHwmonNames), name) != std::end(kSmcHwmonNames);
}

// The folder of `dir` holding the fan and temperature files: `dir` itself,
// or the first hwmon/hwmonN beneath it named as the SMC's (or without a name).
std::optional<std::string> sensorFolderOf(BoundedReader &reader, const std::string &dir) {
    if (holdsSensorFiles(dir)) return dir;
    for (int n : numbered(dir + "/hwmon", "hwmon", "")) {
        std::string hwmon = dir + "/hwmon/hwmon" + std::to_string(n);
        auto name = hwmonName(reader, hwmon);
        if (name && !isSmcHwmonName(*name)) continue;
        if (holdsSensorFiles(hwmon)) return hwmon;
    }
    return std::nullopt;
}

bool holdsDriverFiles(BoundedReader &reader, const std::string &dir) {
    for (const char *name : kKeyTableFiles)
        if (exists(dir + "/" + name)) return true;
    return sensorFolderOf(reader, dir).has_value();
}

// The device folders behind /sys/class/hwmon's entries named as the SMC's.
std::vector<std::string> hwmonDevices(BoundedReader &reader, const std::string &classDir) {
    std::vector<std::string> devices;
    for (int n : numbered(classDir, "hwmon", "")) {
        std::string entry = classDir + "/hwmon" + std::to_string(n);
        auto name = hwmonName(reader, entry);
        if (!name || !isSmcHwmonName(*name)) continue;
        std::error_code error;
        // Resolves the device link to the real folder; an entry without one is skipped.
        auto device = fs::canonical(entry + "/device", error);
        if (!error) devices.push_back(device.string());
    }
    return devices;
}

// The two fixed folders are tried before the hwmon class, and a class device counts only if it
// holds driver files. Empty when nothing matches.
std::string driverFolder(const Places &places, BoundedReader &reader) {
    for (const char *path : {platform::applesmc::kPlatformDriverFolder, platform::applesmc::kAcpiDriverFolder})
        if (holdsDriverFiles(reader, places.at(path))) return places.at(path);
    for (const std::string &device : hwmonDevices(reader, places.at(platform::applesmc::kHwmonClassFolder)))
        if (holdsDriverFiles(reader, device)) return device;
    return {};
}

// The major number of a release such as "3.16.0-6-amd64", or 0.
int majorOf(const std::optional<std::string> &release) {
    if (!release) return 0;
    int major = 0;
    // Parsing stops at the first dot, so "3.16.0-6-amd64" gives 3; text without a leading number
    // leaves 0.
    std::from_chars(release->data(), release->data() + release->size(), major);
    return major;
}

void countTemperatures(BoundedReader &reader, DriverFacts &facts, const std::string &dir) {
    for (int n : numbered(dir, "temp", "_input")) {
        // Counted before the read, so a sensor that cannot be read is in the total but not among
        // the dead.
        ++facts.temperatures;
        std::string base = dir + "/temp" + std::to_string(n);
        ReadResult read = reader.read(base + "_input");
        auto value = read.ok() ? number(read.text) : std::nullopt;
        if (!value || !readsAsDead(*value, facts.layout)) continue;
        ReadResult label = reader.read(base + "_label");
        std::string key = label.ok() ? firstLine(label.text) : "temp" + std::to_string(n);
        facts.dead.push_back({key, *value == 0 ? "0 °C" : "-127 °C"});
    }
}

void countFans(BoundedReader &reader, DriverFacts &facts, const std::string &dir) {
    for (int n : numbered(dir, "fan", "_input")) {
        ++facts.fans;
        ReadResult read = reader.read(dir + "/fan" + std::to_string(n) + "_input");
        if (read.ok() && number(read.text)) {
            ++facts.fansReading;
        } else if (facts.fanReadErrno == 0) {
            // Keeps the first failure. Text that is not a number is recorded as EINVAL; a
            // timed-out read has error 0 and so records nothing.
            facts.fanReadErrno = read.ok() ? EINVAL : read.error;
        }
    }
}

Layout layoutOf(const DriverFacts &facts, const std::optional<std::string> &sensorName, const MachineFacts &machine) {
    // gatherDriver passes a name only when the sensor folder differs from the driver's folder. The
    // hwmon73 test below would therefore take macsmc_hwmon too, so this one must come first.
    if (sensorName && *sensorName == kMacsmcHwmonName) return Layout::macsmc;
    if (facts.sensorFolder != facts.folder && !facts.sensorFolder.empty()) return Layout::hwmon73;
    if (fs::path(facts.folder).filename().string().rfind("APP0001", 0) == 0 ||
        exists(facts.folder + "/battery_charge_limit"))
        return Layout::t2PatchSet;
    int major = majorOf(machine.kernelRelease);
    if (major > 0 && major < 4) return Layout::kernel3x;
    return Layout::mainline;
}

DriverFacts::FanWrites fanWritesOf(const DriverFacts &facts, const MachineFacts &machine) {
    using W = DriverFacts::FanWrites;
    // The order matters: after a jam the counts below may be incomplete, so they must not decide.
    if (facts.jammed) return W::unknown;
    if (facts.fans == 0) return W::noFans;
    if (facts.fansReading == 0) return W::filesFail;
    const std::string &dir = facts.sensorFolder;
    if (facts.layout == Layout::macsmc) {
        if (!ownerWritable(dir + "/fan1_target") || machine.fanControlParameter == false) return W::fanControlOff;
    } else {
        const bool hwmon = facts.layout == Layout::hwmon73;
        // The files of fan1 stand for all fans; one without the owner's write bit is enough for
        // readOnly.
        for (const char *file :
             {"fan1_min", hwmon ? "fan1_target" : "fan1_output", hwmon ? "pwm1_enable" : "fan1_manual"})
            if (!ownerWritable(dir + "/" + file)) return W::readOnly;
    }
    return machine.root ? W::possible : W::needsRoot;
}

void checkKeyTable(BoundedReader &reader, DriverFacts &facts, const MachineFacts &machine) {
    using K = DriverFacts::KeyTable;
    facts.keyTableFiles = exists(facts.folder + "/key_count") || exists(facts.folder + "/key_at_index");
    if (!facts.keyTableFiles) {
        facts.keyTable = K::absent;
        return;
    }
    ReadResult count = reader.read(facts.folder + "/key_count");
    // Read before the root check, so the count is known without root where the file's mode allows
    // it.
    if (count.ok()) facts.keyCount = number(count.text);
    if (!machine.root) {
        facts.keyTable = K::needsRoot;
        return;
    }
    // Only the selected key's name is read: the selection is the whole
    // machine's, and another process may be using it.
    if (!ownerWritable(facts.folder + "/key_at_index")) {
        facts.keyTable = K::fails;
        facts.keyTableError = "key_at_index is read-only";
        return;
    }
    ReadResult name = reader.read(facts.folder + "/key_at_index_name");
    // Only the success of the read matters here; the name itself is not kept.
    if (name.ok()) {
        facts.keyTable = K::readable;
        return;
    }
    facts.keyTable = K::fails;
    // A timed-out read leaves error at 0, for which strerror would report success.
    facts.keyTableError = name.outcome == ReadResult::Outcome::timedOut
                              ? "key_at_index_name did not answer"
                              : std::string("key_at_index_name: ") + std::strerror(name.error);
}

}  // namespace

bool readsAsDead(long millidegrees, Layout layout) {
    // Only the 3.x layout is unwrapped: there 129000 - 256000 = -127000 counts as dead, while any
    // other layout keeps 129000 as a live reading.
    if (layout == Layout::kernel3x && millidegrees >= kUnsignedWrap / 2) millidegrees -= kUnsignedWrap;
    return millidegrees == 0 || millidegrees == kAbsentReading;
}

std::optional<DriverFacts> gatherDriver(const Places &places, const MachineFacts &machine, BoundedReader &reader) {
    std::string folder = driverFolder(places, reader);
    if (folder.empty()) return std::nullopt;
    DriverFacts facts;
    facts.folder = folder;
    auto sensors = sensorFolderOf(reader, folder);
    facts.sensorFolder = sensors ? *sensors : folder;
    std::optional<std::string> sensorName;
    if (facts.sensorFolder != folder) sensorName = hwmonName(reader, facts.sensorFolder);
    facts.layout = layoutOf(facts, sensorName, machine);
    checkKeyTable(reader, facts, machine);
    countTemperatures(reader, facts, facts.sensorFolder);
    countFans(reader, facts, facts.sensorFolder);
    // Set after the last read here and before fanWritesOf, which tests it first.
    facts.jammed = !reader.jammedAt().empty();
    // The layout is refined only now, as this needs the fan counts: fans exist, none gave a
    // number, and the first recorded error was EINVAL.
    if (facts.layout == Layout::mainline && facts.fans > 0 && facts.fansReading == 0 && facts.fanReadErrno == EINVAL)
        facts.layout = Layout::mainlineOnT2;
    facts.fanWrites = fanWritesOf(facts, machine);
    // The paths take their shown form last, since the steps above reach files through them.
    facts.folder = places.shown(facts.folder);
    facts.sensorFolder = places.shown(facts.sensorFolder);
    return facts;
}

// With no default case, a compiler can warn about a layout that has no name here.
const char *layoutName(Layout layout) {
    switch (layout) {
    case Layout::mainline: return "mainline";
    case Layout::t2PatchSet: return "T2 patch set";
    case Layout::mainlineOnT2: return "mainline on a T2 machine";
    case Layout::hwmon73: return "7.3";
    case Layout::kernel3x: return "3.x";
    case Layout::macsmc: return "macsmc_hwmon";
    }
    return "unknown";
}

}  // namespace orvex::doctor
