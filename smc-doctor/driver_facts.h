// The SMC driver's folder, found in the places the AppleSMC stand-in's
// automatic search tries, in its order (applesmc/driver_places.h), its layout, and
// what its files offer: keys, temperatures (and which read as dead), fans,
// the key table and fan writes.
#pragma once

#include <optional>

#include "bounded_read.h"
#include "facts.h"
#include "places.h"

namespace orvex::doctor {

// Nothing when no folder holds the driver's files.
std::optional<DriverFacts> gatherDriver(const Places &places, const MachineFacts &machine, BoundedReader &reader);

// Whether a temperature file's reading, in millidegrees, stands for no
// sensor: -127 °C or 0 (a 2.6.37 to 3.x kernel printing unsigned shows
// -127 °C as 129000).
bool readsAsDead(long millidegrees, Layout layout);

}  // namespace orvex::doctor
