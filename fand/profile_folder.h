// Whether an emulated SMC (SMC_DEVICE=emulator:PATH) can store the daemon's
// writes: the emulator replaces its profile in the profile's own folder, so
// a folder the daemon may not write (a read-only mount, as systemd's
// ProtectSystem=strict makes it) fails every write.
#pragma once

#include <string>

namespace orvex::fand {

// One line naming the profile's folder when SMC_DEVICE names an emulated
// SMC whose folder cannot be written; "" otherwise (another device, or a
// folder that can be written).
std::string unwritableProfileFolder();

}  // namespace orvex::fand
