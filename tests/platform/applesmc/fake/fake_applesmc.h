// The applesmc driver's files for a key table taken from an emulator
// profile, as a file model the FUSE program serves: one selection shared by
// every reader, the driver's text formats, the fan and temperature files of
// one kernel's layout (fake_layout.h), EIO where the profile's
// "fail info|read|write KEY" and "fail index N" directives say.
#pragma once

#include "fake_layout.h"
#include "profile.h"
#include "sysfs_tree.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

class FakeApplesmc : public SysfsTree {
public:
    FakeApplesmc(platform::Profile profile, const FakeLayout &layout);

    // Whether the driver loads on this key table: it must read FNum, one
    // byte, or it gives up and creates no files.
    static bool driverLoads(const platform::Profile &profile);

    std::optional<Node> stat(const std::string &path) const override;
    std::vector<std::string> list(const std::string &dir) const override;
    int read(const std::string &path, std::string &out) override;
    int write(const std::string &path, const std::string &text) override;

private:
    using Reader = std::function<int(std::string &)>;
    using Writer = std::function<int(const std::string &)>;
    struct File {
        mode_t mode;
        Reader read;
        Writer write;  // empty: read-only
    };

    void addKeyTableFiles();
    void addFanFiles();
    void addManualFile(const std::string &prefix, unsigned fan);
    void addTemperatureFiles();
    void addBatteryFiles();
    void addFile(const std::string &path, Reader read, Writer write = {});

    // A key's value, which must be `length` bytes (EINVAL if the key is
    // missing or of another length, EIO where the profile fails it).
    int readValue(uint32_t code, size_t length, std::string &bytes);
    int writeValue(uint32_t code, const std::string &bytes);
    int selectedEntry(platform::ProfileKey *&key);
    // The number a fan or battery file is given, by the layout's parser; nothing for negatives.
    std::optional<unsigned long> written(const std::string &text) const;
    int readSpeed(uint32_t code, std::string &out);
    int writeSpeed(uint32_t code, const std::string &text);
    // Fan `bit`'s bit of "FS! ", and setting it.
    int readManualBit(unsigned bit, bool &on);
    int writeManualBit(unsigned bit, bool on);

    std::mutex lock_;
    platform::Profile profile_;
    const FakeLayout &layout_;
    uint32_t selection_ = 0;
    std::map<std::string, File> files_;
    std::vector<std::string> dirs_;
};

}  // namespace orvex::test
