// The fan report: the fan count, then each fan's speeds and control mode.
#include <cstdio>

#include "fan_key_name.h"
#include "fixed_keys.h"
#include "float_value.h"
#include "held_bytes.h"
#include "smc_cli.h"

namespace {

struct SpeedRow {
    const char *keySuffix;  // of the fan's key, read cut to four characters
    const char *line;       // formatted with the speed
};

constexpr SpeedRow kSpeedRows[] = {
    {orvex::smc::kFanActual, "    Actual speed : %.0f\n"},  {orvex::smc::kFanMinimum, "    Minimum speed: %.0f\n"},
    {orvex::smc::kFanMaximum, "    Maximum speed: %.0f\n"}, {orvex::smc::kFanSafe, "    Safe speed   : %.0f\n"},
    {orvex::smc::kFanTarget, "    Target speed : %.0f\n"},
};

// The manual-control bits: one per fan in two bytes.
constexpr int kMaskBits = 16;

// T2 machines have no manual-control bits but a forced-mode key per fan,
// non-zero when forced; only fans 0 to 9 have key names of four characters.
constexpr int kModeKeyFans = static_cast<int>(orvex::smc::kMaxFans);

bool maskForced(int fan) {
    SMCValue mask;
    SMCReadKey(orvex::smc::kManualBitsKey.text, &mask);  // unreadable: zero bytes, every fan auto
    const uint32_t bits = _strtoul(mask.bytes, 2, 16);
    return fan < kMaskBits && ((bits >> fan) & 1u);
}

bool forced(int fan) {
    if (fan >= 0 && fan < kModeKeyFans) {
        SMCValue mode;
        if (SMCReadKey(orvex::smc::fanKeyName(fan, orvex::smc::kFanMode).text, &mode) == kIOReturnSuccess &&
            mode.size >= 1)
            return mode.bytes[0] != 0;
    }
    return maskForced(fan);
}

void printFan(int fan) {
    std::printf("\nFan #%d:\n", fan);
    for (const auto &row : kSpeedRows) {
        SMCValue val;
        SMCReadKey(orvex::smc::fanKeyName(fan, row.keySuffix).text, &val);  // unreadable: zero bytes, speed 0
        std::printf(row.line, static_cast<double>(orvex::smc::fanSpeed(val)));
    }
    std::printf("    Mode         : %s\n", forced(fan) ? "forced" : "auto");
}

}  // namespace

extern "C" {

int SMCPrintFans(void) {
    SMCValue count;
    if (SMCReadKey(orvex::smc::kFanCountKey.text, &count) != kIOReturnSuccess) return kIOReturnError;
    const int fans = static_cast<int>(orvex::smc::unsignedValue(count));
    std::printf("Total fans in system: %d\n", fans);
    for (int fan = 0; fan < fans; ++fan) printFan(fan);
    return 0;
}

}  // extern "C"
