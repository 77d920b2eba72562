// How a program is told which SMC to use: the environment variable and the
// emulated device's prefix, shared by the stand-in that reads the setting
// and smc-fand, which checks the emulated profile can take its writes.
#pragma once

namespace orvex::vocabulary {

inline constexpr const char *kDeviceVariable = "SMC_DEVICE";
inline constexpr const char *kEmulatorPrefix = "emulator:";

}  // namespace orvex::vocabulary
