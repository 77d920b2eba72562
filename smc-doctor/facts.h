// What smc-doctor found on this machine: the model, the kernel, the SMC
// driver and what its files offer, and the two services. Gathered once
// (machine_facts.h, driver_facts.h, service_facts.h); the findings and the
// problems (problems.h) are made from it alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "systemctl_query.h"

namespace orvex::doctor {

// The kernels' layouts of the driver's files, as the README's table names them.
enum class Layout { mainline, t2PatchSet, mainlineOnT2, hwmon73, kernel3x, macsmc };
const char *layoutName(Layout layout);

struct MachineFacts {
    std::optional<std::string> product;  // /sys/class/dmi/id/product_name
    std::optional<std::string> vendor;   // /sys/class/dmi/id/board_vendor
    std::optional<std::string> kernelRelease;
    std::optional<std::string> kernelVersion;  // the build's own text (uname -v)
    bool applesmcLoaded = false, macsmcLoaded = false;
    std::optional<bool> fanControlParameter;  // macsmc_hwmon's fan_control
    bool root = false;

    bool isMac() const;
};

struct DeadSensor {
    std::string key;      // the key the driver labels the file with, else the file's name
    std::string reading;  // "-127 °C" or "0 °C"
};

struct DriverFacts {
    std::string folder;        // as the system has it
    std::string sensorFolder;  // the fan and temperature files' folder
    Layout layout = Layout::mainline;
    bool keyTableFiles = false;    // key_count and key_at_index*
    std::optional<long> keyCount;  // key_count as read
    enum class KeyTable { readable, needsRoot, absent, fails } keyTable = KeyTable::absent;
    std::string keyTableError;  // fails: why
    int temperatures = 0;
    std::vector<DeadSensor> dead;
    int fans = 0;          // fanN_input files
    int fansReading = 0;   // of them, those that read
    int fanReadErrno = 0;  // the first failure's errno
    enum class FanWrites {
        possible,
        needsRoot,
        noFans,
        filesFail,
        readOnly,
        fanControlOff,
        unknown
    } fanWrites = FanWrites::noFans;
    bool jammed = false;  // a read of its files did not come back in time
};

struct ServiceFacts {
    const char *program = "";       // "smc-fand", "smc-monitor"
    bool programInstalled = false;  // the program in /usr/bin
    std::optional<UnitState> unit;  // systemctl's answer
    std::string unitProblem;        // why there is none
};

struct DaemonStatusFacts {
    enum class Seen { notRoot, absent, unreadable, read } seen = Seen::absent;
    std::string error;  // unreadable: why
    int fans = 0, held = 0;
    std::vector<std::string> lost;  // "fan 0: why" for each fan handed back
};

struct ConfigFacts {
    bool present = false;
    std::string error;                  // the parser's message when it refused the file
    std::optional<std::string> method;  // "minimum" or "target"
};

struct Facts {
    MachineFacts machine;
    std::optional<DriverFacts> driver;
    ServiceFacts fand, monitor;
    DaemonStatusFacts status;
    ConfigFacts config;
    std::string jammedAt;  // the driver's file whose read did not come back in time, as the system has it
};

}  // namespace orvex::doctor
