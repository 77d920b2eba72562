#include "temperature_sources.h"

#include <cmath>
#include <string>
#include <string_view>

namespace orvex::fanquality {
namespace {

// A key of `family` ("TC", "TG") whose last letter names a die or core
// reading: C and c (cores, PECI), D, E, F (dies) and their lowercase kin.
bool isDieKey(const std::string &key, std::string_view family) {
    return key.size() == 4 && key.starts_with(family) &&
           std::string_view("CcDdEeFf").find(key[3]) != std::string_view::npos;
}

std::optional<double> hottestOf(const SimulatedSmc &smc, std::string_view family, const char *proximity) {
    std::optional<double> hottest;
    bool hasProximity = false;
    for (const std::string &key : smc.temperatureKeys()) {
        hasProximity = hasProximity || key == proximity;
        if (!isDieKey(key, family)) continue;
        const double celsius = smc.temperature(key);
        if (!hottest || celsius > *hottest) hottest = celsius;
    }
    if (!hottest && hasProximity) hottest = smc.temperature(proximity);
    return hottest;
}

}  // namespace

std::optional<double> cpuDieCelsius(const SimulatedSmc &smc) { return hottestOf(smc, "TC", "TC0P"); }

std::optional<double> gpuDieCelsius(const SimulatedSmc &smc) { return hottestOf(smc, "TG", "TG0P"); }

int wholeDegrees(double celsius) { return static_cast<int>(std::trunc(celsius)); }

}  // namespace orvex::fanquality
