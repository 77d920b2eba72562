// What a fan-control policy sees of a simulated Mac: the SMC's face of the
// thermal model (thermal_model.h). Temperatures are read by key, fans by
// number; writes are counted, as each is one SMC write on a real machine.
#pragma once

#include <string>
#include <vector>

namespace orvex::fanquality {

class SimulatedSmc {
public:
    virtual ~SimulatedSmc() = default;

    // Seconds since the run began (simulated time).
    virtual double now() const = 0;

    // The temperature keys the machine has (e.g. "TC0P", "TG0P", "TCXC"),
    // and a key's reading in °C as the SMC reports it (sp78: quarter
    // degrees). Sensors lag their source; see thermal_model.h.
    virtual std::vector<std::string> temperatureKeys() const = 0;
    virtual double temperature(const std::string &key) const = 0;

    virtual int fanCount() const = 0;
    // F%dMn as it stands (the SMC's own minimum until a policy writes one),
    // F%dMx, F%dAc (the fan's actual speed, which follows its effective
    // target at a bounded slew).
    virtual double fanMinimum(int fan) const = 0;
    virtual double fanMaximum(int fan) const = 0;
    virtual double fanActual(int fan) const = 0;
    // The fan's minimum as the machine was made (Mn0), for policies that
    // read the driver's fanN_min at start.
    virtual double fanFactoryMinimum(int fan) const = 0;
    // Whether the fan is in forced mode (F%dMd, or its bit of "FS! ").
    virtual bool fanForced(int fan) const = 0;

    // Writes. With nothing forced the SMC's target is the larger of the
    // fan's minimum and its own curve of the hottest sensor; forced, it is
    // the target written.
    virtual void writeMinimum(int fan, double rpm) = 0;
    virtual void writeForced(int fan, bool forced) = 0;
    virtual void writeTarget(int fan, double rpm) = 0;
};

}  // namespace orvex::fanquality
