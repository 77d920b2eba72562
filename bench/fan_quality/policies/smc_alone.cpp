/*
 * Puts the next decision infinitely far off, so none falls due.
 */
#include "smc_alone.h"

#include <limits>

namespace orvex::fanquality {

double SmcAlone::nextPause() const { return std::numeric_limits<double>::infinity(); }

}  // namespace orvex::fanquality
