// The plan as this machine can carry it out: every configured fan must be
// there (a configuration error otherwise), sensors the machine lacks are
// left out with a warning, and a fan left with no sensor is an error. A
// plan for every fan (the built-in one, or [every_fan]) controls each fan
// with the catalog's priority-1 keys the machine has, one key per sensor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "fan_keys.h"

namespace orvex::fand {

struct Checked {
    std::vector<std::string> warnings;  // one line each
    std::string error;                  // empty when the plan can be carried out
};

// What fitting a plan asks of a machine: whether it has a key, and its fan
// count. The daemon asks its connection (keysOf); anything else that offers
// keys, a simulated Mac for one, can be asked the same.
struct MachineKeys {
    std::function<bool(const std::string &key)> has;
    std::function<int()> fanCount;
};

MachineKeys keysOf(FanKeys &keys);

// Checks `plan` (from a file) against the machine and drops the sensors it
// lacks. Errors and warnings name the file, line and key.
Checked fitToMachine(Plan &plan, const MachineKeys &keys);
Checked fitToMachine(Plan &plan, FanKeys &keys);

// For a plan with [every_fan] (the built-in one too): its fans become every
// fan of the machine, each with those of `catalogKeys` the machine has (a
// key whose uppercase kin it has too left out: common::withoutShadowedKin)
// and the table's curve and hysteresis. `error` is set when the machine has no
// fan or none of the keys.
void fillEveryFan(Plan &plan, const MachineKeys &keys, const std::vector<std::string> &catalogKeys, std::string &error);
void fillEveryFan(Plan &plan, FanKeys &keys, const std::vector<std::string> &catalogKeys, std::string &error);

// The priority-1 keys of the sensor catalog at `catalogPath`, or an error
// saying why there are none.
std::vector<std::string> priorityOneKeys(const std::string &catalogPath, std::string &error);
// The same for the catalog the programs find (as smc-monitor finds it).
std::vector<std::string> catalogPriorityOneKeys(std::string &error);

}  // namespace orvex::fand
