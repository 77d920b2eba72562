// The thermal model's steps: fans move toward their effective target at
// their slew, each source takes its power (held down at the throttle
// temperature) and gives heat to ambient through a conductance that rises
// with the air flow of its fans, sensors follow their source with a first-
// order lag, and the SMC's own curve wakes once the hottest reading has been
// above its start for its delay.
#include "thermal_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvex::fanquality {

namespace {

// sp78 as the driver reports it: whole quarter degrees.
double quarterDegrees(double celsius) { return std::floor(celsius * 4.0) / 4.0; }

}  // namespace

ThermalModel::ThermalModel(const Machine &machine, const std::vector<double> &idlePower)
    : machine_(machine),
      sourceC_(machine.sources.size(), machine.ambient),
      sensorC_(machine.sensors.size(), machine.ambient),
      actual_(machine.fans.size()),
      minimum_(machine.fans.size()),
      target_(machine.fans.size()),
      forced_(machine.fans.size(), false) {
    for (size_t f = 0; f < machine.fans.size(); ++f) {
        actual_[f] = minimum_[f] = target_[f] = machine.fans[f].minimum;
    }
    // At rest with the fans at their minimum: power in equals heat out.
    for (size_t s = 0; s < machine.sources.size() && s < idlePower.size(); ++s) {
        sourceC_[s] = machine.ambient + idlePower[s] / conductance(static_cast<int>(s));
    }
    for (size_t k = 0; k < machine.sensors.size(); ++k) {
        sensorC_[k] = sourceC_[static_cast<size_t>(machine.sensors[k].source)];
    }
}

double ThermalModel::conductance(int source) const {
    double rpm = 0;
    for (size_t f = 0; f < machine_.fans.size(); ++f) {
        const std::vector<int> &cools = machine_.fans[f].cools;
        if (std::find(cools.begin(), cools.end(), source) != cools.end()) rpm += actual_[f];
    }
    const HeatSource &s = machine_.sources[static_cast<size_t>(source)];
    return s.idleConductance + s.flowGain * std::pow(std::max(rpm, 0.0), s.flowExponent);
}

double ThermalModel::reading(int sensor) const {
    const Sensor &s = machine_.sensors[static_cast<size_t>(sensor)];
    const double lagged = sensorC_[static_cast<size_t>(sensor)];
    return quarterDegrees(machine_.ambient + s.coupling * (lagged - machine_.ambient) + s.offset);
}

double ThermalModel::hottestReading() const {
    double hottest = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < machine_.sensors.size(); ++k) hottest = std::max(hottest, reading(static_cast<int>(k)));
    return hottest;
}

double ThermalModel::effectiveTarget(int fan) const {
    const size_t f = static_cast<size_t>(checkedFan(fan));
    const Fan &made = machine_.fans[f];
    if (forced_[f]) return std::clamp(target_[f], 0.0, made.maximum);
    double curve = made.minimum;
    const SmcCurve &smc = machine_.smc;
    if (hot_ && now_ - hotSince_ >= smc.delay) {
        const double share = (hottestReading() - smc.rampStart) / (smc.rampFull - smc.rampStart);
        curve = made.minimum + std::clamp(share, 0.0, 1.0) * (made.maximum - made.minimum);
    }
    return std::clamp(std::max(minimum_[f], curve), 0.0, made.maximum);
}

void ThermalModel::step(double dt, const std::vector<double> &power) {
    for (size_t f = 0; f < machine_.fans.size(); ++f) {
        const double move = effectiveTarget(static_cast<int>(f)) - actual_[f];
        const double most = machine_.fans[f].slew * dt;
        actual_[f] += std::clamp(move, -most, most);
    }
    powerIn_ = 0;
    std::vector<double> next = sourceC_;
    for (size_t s = 0; s < machine_.sources.size(); ++s) {
        const double g = conductance(static_cast<int>(s));
        double watts = s < power.size() ? std::max(power[s], 0.0) : 0.0;
        // At Tjmax the source holds its power to what keeps it there.
        if (sourceC_[s] >= machine_.throttle) watts = std::min(watts, g * (machine_.throttle - machine_.ambient));
        powerIn_ += watts;
        next[s] += dt * (watts - g * (sourceC_[s] - machine_.ambient)) / machine_.sources[s].capacity;
    }
    sourceC_ = next;
    for (size_t k = 0; k < machine_.sensors.size(); ++k) {
        const Sensor &sensor = machine_.sensors[k];
        const double share = 1.0 - std::exp(-dt / sensor.lag);
        sensorC_[k] += share * (sourceC_[static_cast<size_t>(sensor.source)] - sensorC_[k]);
    }
    now_ += dt;
    const bool hot = hottestReading() > machine_.smc.rampStart;
    if (hot && !hot_) hotSince_ = now_;
    hot_ = hot;
}

void ThermalModel::resume(double forcedRpm, bool forced, const std::vector<double> &power, double settleSeconds) {
    for (size_t f = 0; f < machine_.fans.size(); ++f) {
        forced_[f] = forced;
        minimum_[f] = machine_.fans[f].minimum;
        if (forced) target_[f] = std::min(forcedRpm, machine_.fans[f].maximum);
    }
    hot_ = false;
    settle(power, settleSeconds);
    now_ += settleSeconds;
    hotSince_ += settleSeconds;
}

void ThermalModel::settle(const std::vector<double> &power, double seconds) {
    const double clock = now_;
    const long steps = std::lround(seconds / kTimeStep);
    for (long i = 0; i < steps; ++i) step(kTimeStep, power);
    const double moved = now_ - clock;
    now_ = clock;
    hotSince_ -= moved;
}

double ThermalModel::sourceTemperature(int source) const { return sourceC_.at(static_cast<size_t>(source)); }

double ThermalModel::heatOut() const {
    double watts = 0;
    for (size_t s = 0; s < machine_.sources.size(); ++s) {
        watts += conductance(static_cast<int>(s)) * (sourceC_[s] - machine_.ambient);
    }
    return watts;
}

std::vector<std::string> ThermalModel::temperatureKeys() const {
    std::vector<std::string> keys;
    for (const Sensor &s : machine_.sensors) keys.push_back(s.key);
    return keys;
}

// A key the machine does not have reads as NaN, as a failed SMC read gives
// no number.
double ThermalModel::temperature(const std::string &key) const {
    for (size_t k = 0; k < machine_.sensors.size(); ++k) {
        if (machine_.sensors[k].key == key) return reading(static_cast<int>(k));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

int ThermalModel::checkedFan(int fan) const {
    if (fan < 0 || static_cast<size_t>(fan) >= machine_.fans.size()) {
        throw std::out_of_range("no fan " + std::to_string(fan) + " on " + machine_.id);
    }
    return fan;
}

int ThermalModel::fanCount() const { return static_cast<int>(machine_.fans.size()); }
double ThermalModel::fanMinimum(int fan) const { return minimum_[static_cast<size_t>(checkedFan(fan))]; }
double ThermalModel::fanMaximum(int fan) const { return machine_.fans[static_cast<size_t>(checkedFan(fan))].maximum; }
double ThermalModel::fanActual(int fan) const { return actual_[static_cast<size_t>(checkedFan(fan))]; }
double ThermalModel::fanFactoryMinimum(int fan) const {
    return machine_.fans[static_cast<size_t>(checkedFan(fan))].minimum;
}

bool ThermalModel::fanForced(int fan) const { return forced_[static_cast<size_t>(checkedFan(fan))]; }

// Each write is one SMC write. The SMC keeps a minimum within the fan's
// range; a target is taken as written and clamped when it drives the fan.
void ThermalModel::writeMinimum(int fan, double rpm) {
    const size_t f = static_cast<size_t>(checkedFan(fan));
    minimum_[f] = std::clamp(rpm, 0.0, machine_.fans[f].maximum);
    ++writes_;
}

void ThermalModel::writeForced(int fan, bool forced) {
    forced_[static_cast<size_t>(checkedFan(fan))] = forced;
    ++writes_;
}

void ThermalModel::writeTarget(int fan, double rpm) {
    target_[static_cast<size_t>(checkedFan(fan))] = rpm;
    ++writes_;
}

}  // namespace orvex::fanquality
