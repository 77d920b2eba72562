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

// The model's fixed time step, s: ten times the finest interval a compared
// policy sleeps (100 ms), and small against every time constant below
// (the fastest sensor lags 0.5 s, the sources minutes), so the explicit
// Euler steps stay stable and a decision lands at most one step late.
constexpr double kTimeStep = 0.1;

struct HeatSource {
    std::string name;        // "CPU", "GPU"
    double capacity;         // J/K
    double idleConductance;  // G0, W/K, with the fans stopped
    double flowGain;         // k, W/K per rpm^a (summed over the fans that cool it)
    double flowExponent;     // a
};

struct Sensor {
    std::string key;  // SMC key, e.g. "TC0P"
    int source;       // index into Machine::sources
    double lag;       // time constant, s
    double offset;    // °C the sensor reads above (or below) its source at rest
    // The share of its source's rise above ambient the sensor sees: 1 on the
    // die, less for a board or battery sensor further from it. Its reading
    // is ambient + coupling * (lagged source - ambient) + offset.
    double coupling = 1.0;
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
    double throttle;   // °C at which a source holds its power down (Tjmax)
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

    // Runs the machine alone (no policy) for `seconds` at `power`, so that
    // it stands in the steady state that load reaches with the SMC as it is
    // set; the clock stays where it was (this happened before it).
    void settle(const std::vector<double> &power, double seconds);
    // After a sleep: the SMC's fans as a resume leaves them (automatic: no
    // fan forced, every minimum back to the fan's own; or every fan forced
    // at `forcedRpm`, clamped to its maximum), then settled at `power` for
    // `settleSeconds`; the clock moves on by those seconds, as a policy
    // sees after a sleep.
    void resume(double forcedRpm, bool forced, const std::vector<double> &power, double settleSeconds);

    double sourceTemperature(int source) const;
    // The hottest sensor's reading, °C (what the SMC's own curve follows).
    double hottestReading() const;
    // The heat the sources give to ambient now, and the power they took in
    // the last step after throttling, W (for the energy balance).
    double heatOut() const;
    double powerIn() const { return powerIn_; }
    // The speed the fan's actual speed is moving to now, rpm.
    double effectiveTarget(int fan) const;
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
    bool fanForced(int fan) const override;
    void writeMinimum(int fan, double rpm) override;
    void writeForced(int fan, bool forced) override;
    void writeTarget(int fan, double rpm) override;

private:
    double conductance(int source) const;
    double reading(int sensor) const;
    int checkedFan(int fan) const;

    const Machine &machine_;
    double now_ = 0;
    long writes_ = 0;
    double powerIn_ = 0;
    // Per source, °C; per sensor, its lagged source temperature, °C; per fan,
    // its actual speed, F%dMn and the target last written, rpm.
    std::vector<double> sourceC_, sensorC_, actual_, minimum_, target_;
    std::vector<bool> forced_;
    // Whether the hottest reading is above the curve's start, and since when.
    bool hot_ = false;
    double hotSince_ = 0;
};

}  // namespace orvex::fanquality
