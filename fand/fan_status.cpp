/*
 * Gives each fan state its display text, and "?" for a value outside the enum.
 */
#include "fan_status.h"

namespace orvex::fand {

const char *stateName(FanStatus::State state) {
    switch (state) {
    case FanStatus::State::starting: return "starting";
    case FanStatus::State::held: return "held";
    case FanStatus::State::handedBack: return "handed back";
    }
    return "?";
}

}  // namespace orvex::fand
