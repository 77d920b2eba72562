// The applesmc driver's files for a key table taken from an emulator
// profile, as a file model the FUSE program serves: one selection shared by
// every reader, the driver's text formats, the fan and temperature files
// (optionally in hwmon/hwmon0/ under their newer names), EIO where the
// profile's "fail info|read|write KEY" and "fail index N" directives say.
// It counts every read and write per file name.
#pragma once

#include "profile.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

class FakeApplesmc {
public:
    FakeApplesmc(platform::Profile profile, bool hwmon);

    struct Node {
        bool directory;
        mode_t mode;
    };
    std::optional<Node> stat(const std::string &path) const;
    std::vector<std::string> list(const std::string &dir) const;
    // 0 or an errno value.
    int read(const std::string &path, std::string &out);
    int write(const std::string &path, const std::string &text);

    // The counter file: reading gives "read|write NAME COUNT" lines, writing clears them.
    static constexpr const char *kCounterFile = "/.ops";

private:
    struct File {
        mode_t mode;
        std::function<int(std::string &)> read;
        std::function<int(const std::string &)> write;  // empty: read-only
    };

    void addKeyTableFiles();
    void addFanFiles(const std::string &dir);
    void addTemperatureFiles(const std::string &dir);
    void addFile(const std::string &path, mode_t mode, std::function<int(std::string &)> read,
                 std::function<int(const std::string &)> write = {});

    platform::ProfileKey *key(uint32_t code);
    int readKey(uint32_t code, std::string &bytes);  // the whole value, as the SMC gives it
    int writeKey(uint32_t code, const std::string &bytes);
    int selectedEntry(platform::ProfileKey *&key, bool info);
    std::string counters() const;

    std::mutex lock_;
    platform::Profile profile_;
    uint32_t selection_ = 0;
    std::map<std::string, File> files_;
    std::vector<std::string> dirs_;
    std::map<std::string, unsigned> counts_;
};

}  // namespace orvex::test
