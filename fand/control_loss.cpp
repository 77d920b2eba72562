/*
 * Turns a full run of losses into a timed wait, counting afresh.
 */
#include "control_loss.h"

namespace orvex::fand {

bool ControlLoss::lost(double now) {
    if (++inARow_ < kLossesBeforeHandBack) return false;
    inARow_ = 0;
    nextTry_ = now + kSecondsBetweenTries;
    return true;
}

}  // namespace orvex::fand
