// The file table both driver fakes serve: the device folder and its hwmon/
// folder, the driver's files by path (each a show and, where writable, a
// store, run under one lock), files readable but not listed, and sysfs's own
// files of the device beside them (sysfs_extras.h).
#pragma once

#include "sysfs_extras.h"
#include "sysfs_tree.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

class FakeDriverFiles : public SysfsTree {
public:
    std::optional<Node> stat(const std::string &path) const override;
    std::vector<std::string> list(const std::string &dir) const override;
    int read(const std::string &path, std::string &out) override;
    int write(const std::string &path, const std::string &text) override;

protected:
    using Reader = std::function<int(std::string &)>;
    using Writer = std::function<int(const std::string &)>;

    // sysfs's own files of `device`, and of its hwmon folder `hwmonDir`.
    FakeDriverFiles(SysfsExtras::Device device, const std::string &hwmonDir);

    // "/hwmon/hwmonN", the folder the device registered as hwmon device N.
    static std::string hwmonDir(unsigned hwmon);

    // A file 0644 where it takes writes, else 0444.
    void addFile(const std::string &path, Reader read, Writer write = {});
    // A file 0444 that the folder does not list and that takes no writes (ENOENT).
    void addHiddenFile(const std::string &path, Reader read);

private:
    struct File {
        mode_t mode;
        Reader read;
        Writer write;  // empty: read-only
    };

    std::mutex lock_;
    std::map<std::string, File> files_;
    std::map<std::string, Reader> hidden_;
    SysfsExtras extras_;
};

}  // namespace orvex::test
