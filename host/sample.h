// One reading of the machine's sensors, as the monitor prints it: the four
// temperature groups in priority order, then the fans in fan order.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace orvex::monitor {

struct Reading {
    std::string name;
    int value = 0;  // whole degrees Celsius, or revolutions per minute

    bool operator==(const Reading &) const = default;
};

inline constexpr int kPriorityGroups = 4;

struct Sample {
    // groups[0] holds priority 1, ..., groups[3] priority 4; each sorted by
    // name as the controller returned it.
    std::array<std::vector<Reading>, kPriorityGroups> groups;
    std::vector<Reading> fans;
};

}  // namespace orvex::monitor
