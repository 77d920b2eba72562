// A small thermal model of a Mac at a fixed time step: heat sources (CPU,
// GPU) with a heat capacity and a conductance to ambient that rises with air
// flow (G0 + k * rpm^a); sensors that lag their source by their own time
// constant and offset; fans whose actual speed follows the effective target
// at a bounded slew; and the SMC's own automatic control. The parameters of
// each machine are in machines.cpp, with why they were chosen.
#pragma once

#include <string>
#include <vector>

#include "simulated_smc.h"

namespace orvex::fanquality {

struct HeatSource {
    std::string name;      // "CPU", "GPU"
    double capacity;       // J/K
    double idleConductance;  // G0, W/K, with the fans stopped
    double flowGain;       // k, W/K per rpm^a (summed over the fans that cool it)
    double flowExponent;   // a
};

struct Sensor {
    std::string key;  // SMC key, e.g. "TC0P"
    int source;       // index into Machine::sources
    double lag;       // time constant, s
    double offset;    // °C the sensor reads above (or below) its source at rest
};

struct Fan {
    double minimum, maximum;  // rpm (F%dMn at start, F%dMx)
    double slew;              // rpm per second the actual speed moves at most
    std::vector<int> cools;   // sources this fan's air flow cools
};

// The SMC's own curve: its target for each fan from the hottest sensor,
// the fan's minimum up to `rampStart`, rising linearly to its maximum at
// `rampFull`, acting only after the hottest sensor has been above
// `rampStart` for `delay` seconds (fans rising after about a minute).
struct SmcCurve {
    double rampStart, rampFull;  // °C
    double delay;                // s
};

struct Machine {
    std::string name;  // "MacBook Pro 16-inch 2019"
    std::string id;    // "macbookpro-t2", as the results and traces name it
    double ambient;    // °C
    double throttle;   // °C at which the CPU holds its power down (Tjmax)
    std::vector<HeatSource> sources;
    std::vector<Sensor> sensors;
    std::vector<Fan> fans;
    SmcCurve smc;
};

// The three machines: the shipped pre-T2 laptop, the T2 laptop and a
// one-fan Mac mini (machines.cpp).
const std::vector<Machine> &machines();
const Machine *machineById(const std::string &id);

class ThermalModel : public SimulatedSmc {
public:
    // Starts at rest: every source at its idle steady state for `idlePower`
    // watts per source (empty: ambient).
    explicit ThermalModel(const Machine &machine, const std::vector<double> &idlePower = {});

    // Advances by `dt` seconds with `power` watts into each source (held
    // down while a source is at or above the throttle temperature).
    void step(double dt, const std::vector<double> &power);

    double sourceTemperature(int source) const;
    // The heat the sources give to ambient now, W (for the energy balance).
    double heatOut() const;
    // SMC writes the policies made so far.
    long writes() const { return writes_; }

    // SimulatedSmc
    double now() const override { return now_; }
    std::vector<std::string> temperatureKeys() const override;
    double temperature(const std::string &key) const override;
    int fanCount() const override;
    double fanMinimum(int fan) const override;
    double fanMaximum(int fan) const override;
    double fanActual(int fan) const override;
    double fanFactoryMinimum(int fan) const override;
    void writeMinimum(int fan, double rpm) override;
    void writeForced(int fan, bool forced) override;
    void writeTarget(int fan, double rpm) override;

private:
    // The model's state lives here (the implementation chooses).
    const Machine &machine_;
    double now_ = 0;
    long writes_ = 0;
    std::vector<double> sourceC_, sensorC_, actual_, minimum_, target_;
    std::vector<bool> forced_;
    double hotSince_ = -1;
};

}  // namespace orvex::fanquality
