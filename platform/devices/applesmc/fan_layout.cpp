#include "fan_layout.h"

#include "sysfs_file.h"
#include "sysfs_text.h"

#include <dirent.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace orvex::platform::applesmc {

namespace {

// File names per fan file: the classic one, then the hwmon one where it differs.
struct FanFileNames {
    FanFile file;
    const char *classic;
    const char *hwmon;
};
constexpr FanFileNames kFanFileNames[] = {
    {FanFile::input, "fan%u_input", nullptr},
    {FanFile::min, "fan%u_min", nullptr},
    {FanFile::max, "fan%u_max", nullptr},
    {FanFile::safe, "fan%u_safe", nullptr},
    {FanFile::output, "fan%u_output", "fan%u_target"},
    {FanFile::manual, "fan%u_manual", "pwm%u_enable"},
    {FanFile::label, "fan%u_label", nullptr},
};

std::string numbered(const char *pattern, unsigned n) {
    std::string name = pattern;
    name.replace(name.find("%u"), 2, std::to_string(n));
    return name;
}

bool hasSensors(const std::string &dir) { return fileExists(dir + "/fan1_input") || fileExists(dir + "/temp1_input"); }

}  // namespace

std::optional<unsigned> fanIndexOfKey(uint32_t code) {
    auto digit = static_cast<uint8_t>(code >> 16);
    if ((code >> 24) != 'F' || digit < '0' || digit > '9') return std::nullopt;
    return digit - '0';
}

const FanKeyFile *fanKeyFile(uint32_t code) {
    if (!fanIndexOfKey(code)) return nullptr;
    for (const auto &entry : kFanKeyFiles)
        if (smc::fanKeyCode(*fanIndexOfKey(code), entry.suffix) == code) return &entry;
    return nullptr;
}

FanLayout FanLayout::find(const std::string &deviceDir) {
    FanLayout layout;
    if (hasSensors(deviceDir)) {
        layout.dir_ = deviceDir;
        return layout;
    }
    std::vector<std::string> candidates;
    if (DIR *hwmon = opendir((deviceDir + "/hwmon").c_str())) {
        while (dirent *entry = readdir(hwmon)) {
            std::string_view name = entry->d_name;
            if (name.rfind("hwmon", 0) == 0) candidates.emplace_back(name);
        }
        closedir(hwmon);
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto &name : candidates) {
        std::string dir = deviceDir + "/hwmon/" + name;
        if (hasSensors(dir)) {
            layout.dir_ = dir;
            layout.hwmon_ = true;
            break;
        }
    }
    return layout;
}

std::string FanLayout::fanPath(unsigned fan, FanFile file) const {
    for (const auto &names : kFanFileNames) {
        if (names.file != file) continue;
        std::string classic = dir_ + "/" + numbered(names.classic, fan);
        if (!names.hwmon || fileExists(classic)) return classic;
        return dir_ + "/" + numbered(names.hwmon, fan);
    }
    return {};
}

std::string FanLayout::tempPath(unsigned sensor, bool label) const {
    return dir_ + "/" + numbered(label ? "temp%u_label" : "temp%u_input", sensor);
}

std::set<std::string> FanLayout::fileNames() const {
    std::set<std::string> names;
    if (DIR *folder = opendir(dir_.c_str())) {
        while (dirent *entry = readdir(folder)) names.emplace(entry->d_name);
        closedir(folder);
    }
    return names;
}

unsigned FanLayout::fanCount() const {
    if (!present()) return 0;
    unsigned n = 0;
    while (n < smc::kMaxFans && fileExists(fanPath(n + 1, FanFile::input))) ++n;
    return n;
}

bool FanLayout::manualIsPwmEnable(unsigned fan) const {
    return fanPath(fan, FanFile::manual).rfind("/pwm") != std::string::npos;
}

const char *FanLayout::manualText(unsigned fan, bool on) const {
    if (on) return "1";
    return manualIsPwmEnable(fan) ? "2" : "0";
}

std::optional<bool> FanLayout::parseManual(const std::string &text) {
    std::string_view value = withoutNewline(text);
    if (value == "1") return true;
    if (value == "0" || value == "2") return false;
    return std::nullopt;
}

}  // namespace orvex::platform::applesmc
