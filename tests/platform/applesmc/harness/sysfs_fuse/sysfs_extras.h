// What sysfs itself puts in a device's folder and in a hwmon class folder
// beside the driver's files: uevent, modalias, the driver and subsystem
// links, power/, the ACPI device's own files, and a hwmon folder's link back
// to its device. A tree serves these before its driver's files; the
// device's tests show that it passes over them.
#pragma once

#include "sysfs_tree.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

// The number the system gives the applesmc device's hwmon folder unless a
// program is told otherwise: other hwmon devices (coretemp, acpitz, ...) registered first.
inline constexpr unsigned kDefaultHwmon = 3;

class SysfsExtras {
public:
    enum class Device { platform, acpi, macsmc };  // applesmc.768, APP0001:00 or macsmc_hwmon

    // The extras of the device folder at the mount's root and, where
    // `hwmonDir` ("/hwmon/hwmon3") is not empty, of that hwmon folder.
    SysfsExtras(Device device, const std::string &hwmonDir);

    // Each answers only for the extras' own paths.
    std::optional<SysfsTree::Node> stat(const std::string &path) const;
    void list(const std::string &dir, std::vector<std::string> &names) const;
    std::optional<int> read(const std::string &path, std::string &out) const;
    std::optional<int> write(const std::string &path, const std::string &text);

private:
    struct Entry {
        enum Kind { folder, file, writableFile, link } kind;
        std::string text;  // a file's text, a link's target (dangling where it leads out of the mount)
    };
    void addPower(const std::string &dir);

    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;  // path from the mount's root -> entry
};

}  // namespace orvex::test
