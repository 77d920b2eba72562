// The configuration file (TOML) and the plan it makes: how often to decide,
// how to set a speed, and for each controlled fan its sensors, curve,
// hysteresis and rates of change. Errors are one line naming the file, the line and the key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curve.h"
#include "fan_key_name.h"

namespace orvex::fand {

enum class Method { minimum, target };

inline constexpr double kDefaultInterval = 2.0;
inline constexpr double kDefaultHysteresis = 3.0;
// The minimum up to 56 °C, 70% at 61 °C, the maximum from 95 °C: light
// loads stay the SMC's, a steady medium one is held in the low 60s.
inline const std::vector<CurvePoint> kDefaultCurve{{56, 0}, {61, 70}, {95, 100}};
// rpm per second: 180 rpm a 2-second decision, below an audible step
// (200 rpm within 2 seconds), and a fan's whole range in under a minute.
inline constexpr double kDefaultRiseRate = 90, kDefaultFallRate = 90;
// The SMC names fans with one digit: F0Mn to F9Mn.
inline constexpr int kMaxFanIndex = static_cast<int>(smc::kMaxFans) - 1;

struct FanPlan {
    int index = 0;
    std::vector<std::string> sensors;  // four-character SMC keys
    std::vector<CurvePoint> curve = kDefaultCurve;
    double hysteresis = kDefaultHysteresis;
    // How fast the decided speed may rise and fall, rpm per second (0: at once).
    double riseRate = kDefaultRiseRate, fallRate = kDefaultFallRate;
    // Where the fan's table and its keys stand, for messages (0: built in).
    int line = 0, sensorsLine = 0;
};

struct Plan {
    double interval = kDefaultInterval;
    Method method = Method::minimum;
    std::vector<FanPlan> fans;  // in the file's order
    // [every_fan]: every fan the machine has, each with this curve and
    // hysteresis, driven by the sensor catalog's priority-1 keys the machine
    // has (its index and sensors are not used). Excludes [[fan]] tables.
    std::optional<FanPlan> everyFan;
    std::string source;  // the file's path, empty for the built-in plan
    int methodLine = 0;  // where the file sets the method, for messages (0: it does not)
};

// The plan without a configuration file: every fan, the default curve and
// hysteresis, method minimum. The shipped fand.toml writes it out.
Plan builtInDefault();

struct ParsedConfig {
    std::optional<Plan> plan;
    std::string error;  // "FILE:LINE: KEY: why" when the plan is absent
};

// Parses `text` as the configuration file `path` (used in messages).
ParsedConfig parseConfig(std::string_view text, const std::string &path);
// Reads the file `path` (a regular file of at most 1 MiB) and parses it.
ParsedConfig readConfig(const std::string &path);

const char *methodName(Method method);

// "FILE:LINE: " for a place in the plan's file, or "" for the built-in plan.
std::string placeOf(const Plan &plan, int line);

}  // namespace orvex::fand
