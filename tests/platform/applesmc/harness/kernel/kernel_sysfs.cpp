/*
 * Answers file calls by path, looking the driver's files up anew on each call, so that those it
 * adds or removes show at once. Reads and writes try the jam file first, then the driver's files,
 * then sysfs's extras. They return 0 or a positive errno, whereas the driver's functions return a
 * negative one, hence the changes of sign.
 */
#include "kernel_sysfs.h"

#include "kernel_shim_host.h"

#include <cerrno>

namespace orvex::test {

namespace {

// What the driver's show and store are handed as their device; they do not use it.
device deviceOfFiles{};

// A file of the device folder itself, by its path below the mount point.
std::optional<kernel::Attribute> attributeAt(const std::string &path) {
    // "/fan1_input" passes and is looked up as "fan1_input"; "/" and "/hwmon/hwmon3" do not.
    if (path.size() < 2 || path.find('/', 1) != std::string::npos) return std::nullopt;
    return kernel::attribute(path.substr(1));
}

std::vector<std::string> folders() {
    std::vector<std::string> dirs = {"/"};
    if (std::string hwmon = kernel::hwmonName(); !hwmon.empty()) dirs.insert(dirs.end(), {"/hwmon", "/hwmon/" + hwmon});
    return dirs;
}

}  // namespace

KernelSysfs::KernelSysfs(PortSmc &smc)
    : smc_(smc), extras_(SysfsExtras::Device::platform, "/hwmon/hwmon" + std::to_string(kDefaultHwmon)) {}

bool KernelSysfs::hidden(const std::string &path) const {
    // list adds a slash to its folder before asking: "/hwmon" becomes "/hwmon/" and matches, while
    // "/" becomes "//" and does not.
    return path.rfind("/hwmon/", 0) == 0 && kernel::hwmonName().empty();
}

std::optional<SysfsTree::Node> KernelSysfs::stat(const std::string &path) const {
    for (const auto &dir : folders())
        if (dir == path) return Node{true, 0755};
    if (path == kJamFile) return Node{false, 0666};
    if (auto file = attributeAt(path)) return Node{false, file->mode};
    if (hidden(path)) return std::nullopt;
    return extras_.stat(path);
}

std::vector<std::string> KernelSysfs::list(const std::string &dir) const {
    std::vector<std::string> names;
    if (dir == "/") {
        for (const auto &file : kernel::attributes()) names.push_back(file.name);
        if (!kernel::hwmonName().empty()) names.push_back("hwmon");
    }
    // The hwmon folder itself is among the extras.
    if (!hidden(dir + "/")) extras_.list(dir, names);
    return names;
}

int KernelSysfs::read(const std::string &path, std::string &out) {
    if (path == kJamFile) {
        out = "";
        return 0;
    }
    auto file = attributeAt(path);
    if (!file) {
        // A hidden path, or one the extras give no value for, ends as ENOENT; a value they do give
        // is passed on, 0 included.
        auto error = hidden(path) ? std::nullopt : extras_.read(path, out);
        return error.value_or(ENOENT);
    }
    if (!file->attribute->show) return EIO;
    std::string page(PAGE_SIZE, '\0');
    ssize_t n = file->attribute->show(&deviceOfFiles, file->attribute, page.data());
    // A negative result is the error itself: -5 is returned as 5, and out is left as it was.
    if (n < 0) return static_cast<int>(-n);
    out.assign(page.data(), static_cast<size_t>(n));
    return 0;
}

int KernelSysfs::write(const std::string &path, const std::string &text) {
    if (path == kJamFile) {
        smc_.jam(!text.empty() && text[0] == '1');
        return 0;
    }
    auto file = attributeAt(path);
    if (!file) {
        auto error = hidden(path) ? std::nullopt : extras_.write(path, text);
        return error.value_or(ENOENT);
    }
    if (!file->attribute->store) return EACCES;
    // An empty write succeeds without the driver's store being called.
    if (text.empty()) return 0;
    // sysfs hands the store at most a page less one byte, NUL-terminated.
    std::string page = text.substr(0, PAGE_SIZE - 1);
    ssize_t n = file->attribute->store(&deviceOfFiles, file->attribute, page.c_str(), page.size());
    // The count store returns is not passed on: zero or more means success.
    return n < 0 ? static_cast<int>(-n) : 0;
}

}  // namespace orvex::test
