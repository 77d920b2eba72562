// The SMC as a user without root sees it: the driver's fan and temperature
// files, which anyone may read, served as the keys behind them. FNum, the
// fan keys F{i}Ac/Mn/Mx/Sf/Tg, "FS! ", F{i}ID, one sp78 key per
// temperature file and "#KEY" make the whole key table; command 8 walks it.
//
// Each value read is an SMC transaction on the machine, so opening reads
// none: it lists the folder and reads the temperature labels (which the
// driver answers from its cache). Whether a key is there is found out by
// reading its file the first time the key is asked for, and kept for the
// connection; only the whole table (command 8, "#KEY") asks for every key.
#pragma once

#include "../smc_device.h"
#include "fan_layout.h"
#include "sysfs_file.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvex::platform::applesmc {

class SensorFileSession : public SmcSession {
public:
    static kern_return_t open(FanLayout layout, std::unique_ptr<SmcSession> &session);

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override;

private:
    enum class Source { keyCount, fanCount, fanSpeed, manualBits, fanLabel, temperature, measurement, modeKey };
    enum class Presence { unprobed, present, absent };
    struct VirtualKey {
        uint32_t code;
        uint32_t type;
        uint32_t size;
        Source source;
        std::string path;       // for fanSpeed, fanLabel, temperature and measurement
        double scale = 1;       // measurement: the file's units per SMC unit (1000 for mV per V)
        sysfs::SysfsFile file;  // that file, opened the first time the key is asked for
        Presence presence;
        uint8_t asked = 0;       // modeKey: what this connection last wrote, 0 before
        bool automatic = false;  // modeKey: this connection gave the fan back (wrote 0)
    };

    SensorFileSession() = default;

    void addFanKeys(const std::set<std::string> &files);
    void addTemperatureKeys(const std::set<std::string> &files);
    // powerN_, currN_ and inN_ labelled with their keys, as "flt " in W, A and V.
    void addMeasurementKeys(const std::set<std::string> &files);
    void add(uint32_t code, uint32_t type, uint32_t size, Source source, std::string path = {}, double scale = 1);
    VirtualKey *find(uint32_t code);
    bool present(VirtualKey &key);
    const std::vector<const VirtualKey *> &table();
    unsigned fanCount();

    // The key's bytes, read afresh; the first read also settles whether the key is there.
    kern_return_t fetch(VirtualKey &key, std::string &bytes);
    kern_return_t readFile(VirtualKey &key, std::string &text);
    kern_return_t readManual(VirtualKey &key, std::string &bytes);
    kern_return_t value(const VirtualKey &key, const std::string &text, std::string &bytes) const;

    FanLayout layout_;
    unsigned fanFiles_ = 0;         // fans with a fanN_input file, numbered from 1 without a gap
    std::optional<unsigned> fans_;  // FNum: of those, the leading ones whose fanN_input reads
    std::vector<VirtualKey> keys_;  // sorted by code, one per code
    std::optional<std::vector<const VirtualKey *>> table_;  // the keys that are there
};

}  // namespace orvex::platform::applesmc
