// One reading of the machine's sensors, as the monitor prints it: the four
// temperature groups in priority order, then the fans in fan order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvex::monitor {

struct Reading {
    std::string name;
    int value = 0;  // whole degrees Celsius
    // The SMC key the temperature was read from, as the catalog names it;
    // empty when the controller's name for it fits several keys.
    std::string key{};

    bool operator==(const Reading &) const = default;
};

struct FanReading {
    std::string name;
    int value = 0;  // revolutions per minute
    // The SMC's number of the fan, from 0 (its keys are F0Ac, F0Mn, ...);
    // -1 for a fan the controller did not list when the monitor started.
    int number = -1;
    // Whole rpm of F%dMn, F%dMx and F%dTg, where the fan has the key.
    std::optional<int> minimum{}, maximum{}, target{};

    bool operator==(const FanReading &) const = default;
};

inline constexpr int kPriorityGroups = 4;

struct Sample {
    // groups[0] holds priority 1, ..., groups[3] priority 4; each sorted by
    // name as the controller returned it.
    std::array<std::vector<Reading>, kPriorityGroups> groups;
    std::vector<FanReading> fans;
};

}  // namespace orvex::monitor
