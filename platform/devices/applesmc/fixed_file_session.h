// The SMC as a user without root sees it: the driver's fan and temperature
// files, which anyone may read, served as the keys behind them. FNum, the
// fan keys F{i}Ac/Mn/Mx/Sf/Tg, "FS! ", F{i}ID, one sp78 key per
// temperature file and "#KEY" make the whole key table; command 8 walks it.
#pragma once

#include "../smc_device.h"
#include "fan_layout.h"
#include "sysfs_file.h"

#include <string>
#include <vector>

namespace orvex::platform::applesmc {

class FixedFileSession : public SmcSession {
public:
    static kern_return_t open(FanLayout layout, std::unique_ptr<SmcSession> &session);

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override;

private:
    enum class Source { keyCount, fanCount, fanSpeed, manualBits, fanLabel, temperature };
    struct VirtualKey {
        uint32_t code;
        uint32_t type;
        uint32_t size;
        Source source;
        SysfsFile file;  // for fanSpeed, fanLabel and temperature
    };

    FixedFileSession() = default;

    void addFanKeys();
    void addTemperatureKeys();
    void add(uint32_t code, uint32_t type, uint32_t size, Source source, SysfsFile file = {});
    const VirtualKey *find(uint32_t code) const;
    kern_return_t value(const VirtualKey &key, std::string &bytes) const;

    FanLayout layout_;
    unsigned fans_ = 0;
    std::vector<VirtualKey> keys_;  // sorted by code
};

}  // namespace orvex::platform::applesmc
