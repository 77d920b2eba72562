/*
 * Learns what machine this is from files of /sys and /proc. gatherMachine fills one fact after
 * another through lineOf and isFolder, and a file that does not read leaves its fact empty instead
 * of stopping the rest. isMac later judges from the vendor gathered here.
 */
#include "machine_facts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace orvex::doctor {

namespace {

// The names the firmware gives Apple as board vendor.
constexpr const char *kAppleVendors[] = {"Apple Inc.", "Apple Computer, Inc."};

// Trailing spaces are cut because isMac compares the vendor whole: "Apple Inc. " would match
// neither name.
std::optional<std::string> lineOf(BoundedReader &reader, const std::string &path) {
    ReadResult read = reader.read(path);
    if (!read.ok()) return std::nullopt;
    std::string line = firstLine(read.text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

bool isFolder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// An unread vendor gives false too, so a caller that must tell "not a Mac" from "not known" tests
// vendor first.
bool MachineFacts::isMac() const {
    if (!vendor) return false;
    return std::find(std::begin(kAppleVendors), std::end(kAppleVendors), *vendor) != std::end(kAppleVendors);
}

MachineFacts gatherMachine(const Places &places, BoundedReader &reader) {
    MachineFacts facts;
    facts.product = lineOf(reader, places.at("/sys/class/dmi/id/product_name"));
    facts.vendor = lineOf(reader, places.at("/sys/class/dmi/id/board_vendor"));
    facts.kernelRelease = lineOf(reader, places.at("/proc/sys/kernel/osrelease"));
    facts.kernelVersion = lineOf(reader, places.at("/proc/sys/kernel/version"));
    facts.applesmcLoaded = isFolder(places.at("/sys/module/applesmc"));
    facts.macsmcLoaded = isFolder(places.at("/sys/module/macsmc_hwmon"));
    // No value means the parameter did not read, which is not the same as off.
    if (auto parameter = lineOf(reader, places.at("/sys/module/macsmc_hwmon/parameters/fan_control")))
        facts.fanControlParameter = *parameter == "Y" || *parameter == "1";
    facts.root = ::geteuid() == 0;
    return facts;
}

}  // namespace orvex::doctor
