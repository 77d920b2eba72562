// The macsmc_hwmon driver's files (the T2 patch set's port of the SMC core
// of Apple's ARM machines) for a key table taken from an emulator profile:
// no key table, only an hwmon folder whose sensor files are labelled with
// the SMC key, and fans whose target is writable only where the module
// parameter fan_control was on at load and the machine has a mode key.
// No file shows a fan's mode; for tests, the hidden file "/.smc" (not
// listed) reads the SMC's keys as they are now, as a profile.
#pragma once

#include "fake_driver_files.h"
#include "fake_layout.h"
#include "profile.h"

#include <cstdint>
#include <set>
#include <string>

namespace orvex::test {

class FakeMacsmc : public FakeDriverFiles {
public:
    static constexpr const char *kSmcFile = "/.smc";

    FakeMacsmc(platform::Profile profile, const FakeLayout &layout, unsigned hwmon = kDefaultHwmon);

private:
    void addSensorFiles();
    void addFanFiles();
    // A key's value as the driver's reader scales it (1000 for m°C, mV and mA,
    // 1000000 for µW, 1 for rpm), truncated: EOPNOTSUPP for a type it
    // cannot read, EINVAL for a missing key, EIO where the profile fails it.
    int readScaled(uint32_t code, long long scale, long long &value) const;
    int writeTarget(unsigned fan, const std::string &text);
    int setManual(unsigned fan, bool on);

    platform::Profile profile_;
    const FakeLayout &layout_;
    const std::string dir_;      // "/hwmon/hwmonN/"
    std::set<unsigned> manual_;  // the fans the driver put in manual mode
};

}  // namespace orvex::test
