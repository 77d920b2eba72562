/*
 * Turns a driver folder into the paths of its fan and temperature files. The search tries the
 * layout table row by row, stops at the first row whose folder holds sensor files, and stores that
 * folder and row together. Path methods then join the folder with a numbered file name. The row
 * stays null until a layout matches, so present() must hold before a target or manual-control path
 * is asked for. Free functions tie key codes to the same fan files.
 */
#include "fan_layout.h"

#include "sysfs_file.h"
#include "sysfs_text.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace orvex::platform::applesmc {

namespace {

// The file names every layout shares; the target and manual-control files
// are the layout's own.
struct FanFileName {
    FanFile file;
    const char *pattern;  // "%u" for the fan, from 1
};
constexpr FanFileName kSharedFanFiles[] = {
    {FanFile::input, "fan%u_input"}, {FanFile::min, "fan%u_min"},     {FanFile::max, "fan%u_max"},
    {FanFile::safe, "fan%u_safe"},   {FanFile::label, "fan%u_label"},
};

// The pattern must contain "%u": without it, find returns npos and replace throws
// std::out_of_range. "fan%u_input" with 2 gives "fan2_input".
std::string numbered(const char *pattern, unsigned n) {
    std::string name = pattern;
    name.replace(name.find("%u"), 2, std::to_string(n));
    return name;
}

bool hasSensors(const std::string &dir) {
    return sysfs::fileExists(dir + "/fan1_input") || sysfs::fileExists(dir + "/temp1_input");
}

// Whether `dir`'s `name` file reads `name`, or there is none to say otherwise.
bool named(const std::string &dir, const char *name) {
    sysfs::SysfsFile file(dir + "/name", false);
    // Only a missing name file counts as a match; one that exists but cannot be opened rejects the
    // folder.
    if (!file.isOpen()) return file.openError() == ENOENT;
    std::string text;
    return file.read(text) == KERN_SUCCESS && sysfs::withoutNewline(text) == name;
}

// The hwmon/hwmonN folders beneath `deviceDir`, in name order.
std::vector<std::string> hwmonFolders(const std::string &deviceDir) {
    std::vector<std::string> folders;
    if (DIR *hwmon = opendir((deviceDir + "/hwmon").c_str())) {
        while (dirent *entry = readdir(hwmon)) {
            std::string_view name = entry->d_name;
            if (name.rfind("hwmon", 0) == 0) folders.push_back(deviceDir + "/hwmon/" + std::string(name));
        }
        closedir(hwmon);
    }
    // readdir promises no order, so sorting makes the choice between two matching folders
    // repeatable. The order is textual: hwmon10 comes before hwmon2.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The folder of `row`'s fan and temperature files for `deviceDir`, or "".
std::string sensorFolder(const DriverLayout &row, const std::string &deviceDir) {
    // A row without a hwmon name has its files in the device folder itself, so no name file is
    // checked.
    if (!row.hwmonName) return hasSensors(deviceDir) ? deviceDir : std::string();
    for (const std::string &dir : hwmonFolders(deviceDir))
        if (hasSensors(dir) && named(dir, row.hwmonName)) return dir;
    return {};
}

}  // namespace

std::optional<unsigned> fanIndexOfKey(uint32_t code) {
    // The cast keeps the second character alone: "F1Ac" is 0x46314163, the shift leaves 0x4631,
    // and the low byte 0x31 is '1', so the index is 1. "FNum" is refused because 'N' is no digit.
    auto digit = static_cast<uint8_t>(code >> 16);
    if ((code >> 24) != 'F' || digit < '0' || digit > '9') return std::nullopt;
    return digit - '0';
}

const FanKeyFile *fanKeyFile(uint32_t code) {
    if (!fanIndexOfKey(code)) return nullptr;
    // Comparing the whole rebuilt code means a known fan digit with an unlisted suffix still gives
    // null. The result points into a constant table, so callers may keep it.
    for (const auto &entry : kFanKeyFiles)
        if (smc::fanKeyCode(*fanIndexOfKey(code), entry.suffix) == code) return &entry;
    return nullptr;
}

FanLayout FanLayout::find(const std::string &deviceDir) {
    FanLayout layout;
    // Table order decides when several layouts would match.
    for (const DriverLayout &row : kDriverLayouts) {
        std::string dir = sensorFolder(row, deviceDir);
        if (dir.empty()) continue;
        layout.dir_ = std::move(dir);
        layout.row_ = &row;
        break;
    }
    return layout;
}

std::string FanLayout::fanPath(unsigned fan, FanFile file) const {
    if (file == FanFile::output) return dir_ + "/" + numbered(row_->targetFile, fan);
    // An empty path means that the layout has no manual-control file.
    if (file == FanFile::manual) return row_->manualFile ? dir_ + "/" + numbered(row_->manualFile, fan) : std::string();
    for (const auto &name : kSharedFanFiles)
        if (name.file == file) return dir_ + "/" + numbered(name.pattern, fan);
    return {};
}

std::string FanLayout::tempPath(unsigned sensor, bool label) const {
    return dir_ + "/" + numbered(label ? "temp%u_label" : "temp%u_input", sensor);
}

std::set<std::string> FanLayout::fileNames() const {
    std::set<std::string> names;
    // The listing includes "." and ".."; a folder that cannot be opened gives an empty set.
    if (DIR *folder = opendir(dir_.c_str())) {
        while (dirent *entry = readdir(folder)) names.emplace(entry->d_name);
        closedir(folder);
    }
    return names;
}

unsigned FanLayout::fanCount() const {
    if (!present()) return 0;
    // Counting ends at the first missing input file: with fan1, fan2 and fan4 present the answer
    // is 2.
    unsigned n = 0;
    while (n < smc::kMaxFans && sysfs::fileExists(fanPath(n + 1, FanFile::input))) ++n;
    // No fan because the folder itself went away: lost, to be searched for again.
    if (n == 0 && !sysfs::fileExists(dir_)) sysfs::noteLostFile();
    return n;
}

bool FanLayout::takesWrites(FanFile file) const {
    return present() &&
           std::find(row_->writableFiles.begin(), row_->writableFiles.end(), file) != row_->writableFiles.end();
}

std::optional<bool> FanLayout::parseManual(const std::string &text) {
    std::string_view value = sysfs::withoutNewline(text);
    if (value == "1") return true;
    if (value == "0" || value == "2") return false;
    return std::nullopt;
}

}  // namespace orvex::platform::applesmc
