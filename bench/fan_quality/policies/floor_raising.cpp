/*
 * Gathers up to three temperatures, turns each into a speed by its place between its own floor and
 * ceiling, and writes the largest as the fans' minimum. Nothing is remembered from one cycle to
 * the next except that the first has run, which sets the pause.
 */
#include "floor_raising.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvex::fanquality {
namespace {

struct ProximityRow {
    const char *key;
    double floor, ceiling;
};

constexpr double kMeanFloor = 45, kMeanCeiling = 55;
constexpr ProximityRow kProximity[] = {{"TC0P", 50, 58}, {"TG0P", 50, 58}};

}  // namespace

// Proximity at 56 °C gives 6 / 8 * 4200 = 3150, which beats a mean of 50 °C at 5 / 10 * 4200 =
// 2100. A source at its ceiling gives only 4200; 6200 takes about 61.8 °C on a proximity key.
// Without sources the result is 2000.
int raisedFloor(const std::vector<FloorSource> &sources) {
    double speed = kRaisedLeast;
    for (const FloorSource &source : sources)
        speed = std::max(
            speed, (source.celsius - source.floor) / (source.ceiling - source.floor) * (kRaisedMost - kRaisedLeast));
    return static_cast<int>(std::trunc(std::min(kRaisedMost, speed)));
}

std::vector<FloorSource> FloorRaising::sourcesOf(const SimulatedSmc &smc) {
    std::vector<FloorSource> sources;
    const std::vector<std::string> keys = smc.temperatureKeys();
    if (!keys.empty()) {
        double sum = 0;
        for (const std::string &key : keys) sum += smc.temperature(key);
        sources.push_back({sum / static_cast<double>(keys.size()), kMeanFloor, kMeanCeiling});
    }
    for (const ProximityRow &row : kProximity)
        if (std::find(keys.begin(), keys.end(), row.key) != keys.end())
            sources.push_back({smc.temperature(row.key), row.floor, row.ceiling});
    return sources;
}

void FloorRaising::decide(SimulatedSmc &smc) {
    const int speed = raisedFloor(sourcesOf(smc));
    for (int fan = 0; fan < std::min(smc.fanCount(), kMostFans); ++fan) {
        smc.writeMinimum(fan, speed);
        smc.writeForced(fan, false);
    }
    started_ = true;
}

}  // namespace orvex::fanquality
