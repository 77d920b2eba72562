// The applesmc driver's files for a key table taken from an emulator
// profile, as a file model the FUSE program serves: one selection shared by
// every reader, the driver's text formats, the fan and temperature files of
// one kernel's layout (fake_layout.h), EIO where the profile's
// "fail info|read|write KEY" and "fail index N" directives say. Beside them,
// sysfs's own files of the device and of its hwmon/hwmonN/ (sysfs_extras.h).
#pragma once

#include "fake_driver_files.h"
#include "fake_layout.h"
#include "profile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvex::test {

class FakeApplesmc : public FakeDriverFiles {
public:
    // The hwmon folder the device registered is hwmon/hwmon`hwmon`/, as the
    // system numbers it: after any other hwmon device registered first.
    FakeApplesmc(platform::Profile profile, const FakeLayout &layout, unsigned hwmon = kDefaultHwmon);

    // Whether the driver loads on this key table (it must read FNum, one
    // byte, where the layout needs it, among others), or gives up and
    // creates no files.
    bool driverLoads() const;

private:
    void addKeyTableFiles();
    void addFanFiles();
    void addManualFile(const std::string &prefix, unsigned fan);
    void addTemperatureFiles();
    void addIndexedTemperature(size_t index, unsigned &sensor);
    void addPositionedTemperature(size_t index, unsigned sensor);
    void addBatteryFiles();

    // The driver's lower or upper bound of `code` in the key table, by
    // binary search, reading each entry it passes: nothing where one fails.
    static std::optional<size_t> driverBound(const platform::Profile &profile, uint32_t code, bool upper);
    // A key as the driver finds it: both bounds, exactly one entry between
    // (else EINVAL), EIO where an entry the searches pass fails. So a key
    // whose type cannot be read also hides every key whose search passes it.
    static int driverLookup(const platform::Profile &profile, uint32_t code, size_t &index);

    // A key's value, which must be `length` bytes (EINVAL if the key is
    // missing or of another length, EIO where the profile fails it).
    int readValue(uint32_t code, size_t length, std::string &bytes) const;
    int writeValue(uint32_t code, const std::string &bytes);
    // An entry's value, read with no search, as key_at_index_data reads the selected one.
    int readEntry(const platform::ProfileKey &key, std::string &bytes) const;
    int selectedEntry(platform::ProfileKey *&key);
    // The number a fan or battery file is given, by the layout's parser: 0,
    // or EINVAL (negatives too) or, for hwmon's kstrtol, ERANGE on overflow.
    int written(const std::string &text, unsigned long &value) const;
    int readSpeed(uint32_t code, std::string &out);
    int writeSpeed(uint32_t code, const std::string &text);
    // Fan `bit`'s bit of "FS! ", and setting it.
    int readManualBit(unsigned bit, bool &on);
    int writeManualBit(unsigned bit, bool on);

    platform::Profile profile_;
    const FakeLayout &layout_;
    uint32_t selection_ = 0;
    const std::string sensorDir_;  // "/" or "/hwmon/hwmonN/"
};

}  // namespace orvex::test
