// The machine's model, its kernel, which SMC driver modules are loaded and
// whether this program runs as root.
#pragma once

#include "bounded_read.h"
#include "facts.h"
#include "places.h"

namespace orvex::doctor {

MachineFacts gatherMachine(const Places &places, BoundedReader &reader);

}  // namespace orvex::doctor
