/*
 * Answers for the entries sysfs adds around a driver's own files, out of a map from path to kind
 * and text. The constructor fills the map for one kind of device, and no path is added or dropped
 * afterwards. An empty optional means the path is not one of these, so a caller can look
 * elsewhere; an errno value means it is, but the operation fails. A write to power/control is the
 * one change to the map, so read and write take the lock, while stat and list use just the parts
 * that stay as built.
 */
#include "sysfs_extras.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>

namespace orvex::test {

namespace {

// What uevent takes (an event to send) and power/control (the runtime power policy).
constexpr std::string_view kEvents[] = {"add", "remove", "change", "move", "online", "offline", "bind", "unbind"};
constexpr std::string_view kPowerControls[] = {"auto", "on"};

// Drops one trailing newline, as echo sends it: "on\n" gives "on", while "on\n\n" keeps a newline
// and matches no word. The view points into `text` and must not outlive it.
std::string_view word(const std::string &text) {
    std::string_view w = text;
    if (!w.empty() && w.back() == '\n') w.remove_suffix(1);
    return w;
}

template <size_t N>
bool oneOf(const std::string_view (&words)[N], std::string_view w) {
    return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

}  // namespace

// The driver and subsystem links climb from the device folder to /sys, so the number of "../"
// follows the folder's depth: three for platform/applesmc.768, six for the ACPI path, seven for
// the sub-device one level below that.
SysfsExtras::SysfsExtras(Device device, const std::string &hwmonDir) {
    if (device == Device::acpi) {
        // /sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/device:1e/APP0001:00
        entries_ = {{"/uevent", {Entry::writableFile, "DRIVER=applesmc\nMODALIAS=acpi:APP0001:\n"}},
                    {"/modalias", {Entry::file, "acpi:APP0001:\n"}},
                    {"/hid", {Entry::file, "APP0001\n"}},
                    {"/path", {Entry::file, "\\_SB_.PCI0.LPCB.SMC_\n"}},
                    {"/status", {Entry::file, "15\n"}},
                    {"/driver", {Entry::link, "../../../../../../bus/acpi/drivers/applesmc"}},
                    {"/subsystem", {Entry::link, "../../../../../../bus/acpi"}}};
    } else if (device == Device::macsmc) {
        // The hwmon sub-device of the SMC core's ACPI device APP0001:00
        entries_ = {{"/uevent", {Entry::writableFile, "DRIVER=macsmc_hwmon\nMODALIAS=platform:macsmc_hwmon\n"}},
                    {"/modalias", {Entry::file, "platform:macsmc_hwmon\n"}},
                    {"/driver_override", {Entry::file, "(null)\n"}},
                    {"/driver", {Entry::link, "../../../../../../../bus/platform/drivers/macsmc_hwmon"}},
                    {"/subsystem", {Entry::link, "../../../../../../../bus/platform"}}};
    } else {
        // /sys/devices/platform/applesmc.768
        entries_ = {{"/uevent", {Entry::writableFile, "DRIVER=applesmc\nMODALIAS=platform:applesmc\n"}},
                    {"/modalias", {Entry::file, "platform:applesmc\n"}},
                    {"/driver_override", {Entry::file, "(null)\n"}},
                    {"/driver", {Entry::link, "../../../bus/platform/drivers/applesmc"}},
                    {"/subsystem", {Entry::link, "../../../bus/platform"}}};
    }
    // The empty prefix puts the folder at "/power", in the device folder itself.
    addPower("");
    if (hwmonDir.empty()) return;
    // The class folder is an entry, but its parent "/hwmon" is not: stat gives nothing for the
    // parent, though list finds this child in it.
    entries_[hwmonDir] = {Entry::folder, ""};
    entries_[hwmonDir + "/uevent"] = {Entry::writableFile, ""};
    // Two levels up from "/hwmon/hwmon3" is the mount's root, which is the device folder, so this
    // link resolves inside the mount.
    entries_[hwmonDir + "/device"] = {Entry::link, "../.."};
    entries_[hwmonDir + "/subsystem"] = {Entry::link, "../../../../../class/hwmon"};
    addPower(hwmonDir);
}

// The power/ folder every device and class device has.
void SysfsExtras::addPower(const std::string &dir) {
    entries_[dir + "/power"] = {Entry::folder, ""};
    entries_[dir + "/power/runtime_status"] = {Entry::file, "unsupported\n"};
    entries_[dir + "/power/runtime_active_time"] = {Entry::file, "0\n"};
    entries_[dir + "/power/control"] = {Entry::writableFile, "auto\n"};
}

std::optional<SysfsTree::Node> SysfsExtras::stat(const std::string &path) const {
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    switch (it->second.kind) {
    case Entry::folder: return SysfsTree::Node{true, 0755};
    case Entry::file: return SysfsTree::Node{false, 0444};
    case Entry::writableFile: return SysfsTree::Node{false, 0644};
    // A filled third member is what marks a node as a symbolic link; the other kinds leave it
    // empty.
    case Entry::link: return SysfsTree::Node{false, 0777, it->second.text};
    }
    return std::nullopt;
}

void SysfsExtras::list(const std::string &dir, std::vector<std::string> &names) const {
    std::string prefix = dir == "/" ? "/" : dir + "/";
    // Takes direct children alone: for "/", "/power" gives "power", while "/power/control" has a
    // further slash and is passed over. Names are appended to what the caller already has.
    for (const auto &[path, entry] : entries_)
        if (path.size() > prefix.size() && path.rfind(prefix, 0) == 0 &&
            path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
}

std::optional<int> SysfsExtras::read(const std::string &path, std::string &out) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    // Folders and links have no text to read; a link's target is given by stat.
    if (it->second.kind != Entry::file && it->second.kind != Entry::writableFile) return EISDIR;
    out = it->second.text;
    return 0;
}

std::optional<int> SysfsExtras::write(const std::string &path, const std::string &text) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.kind != Entry::writableFile) return EACCES;
    // The writable entries are the uevent files and the power/control files, so the ending is
    // enough to choose the word list.
    bool control = path.ends_with("/control");
    if (!(control ? oneOf(kPowerControls, word(text)) : oneOf(kEvents, word(text)))) return EINVAL;
    // power/control keeps the policy; an event leaves uevent as it is.
    if (control) it->second.text = std::string(word(text)) + "\n";
    return 0;
}

}  // namespace orvex::test
