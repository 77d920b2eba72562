// What the running daemon knows of each fan it controls, kept current at
// every decision: the one thing the status line, the status file and the
// metrics are made from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace orvex::fand {

struct FanStatus {
    enum class State {
        starting,    // nothing written yet
        held,        // its speed is held as decided
        handedBack,  // given back to the SMC; `why` says why
    };

    int index = 0;
    Method method = Method::minimum;
    State state = State::starting;
    std::string why;                 // handedBack: why, in a phrase
    std::string sensor;              // the reading that drove the last decision
    std::optional<double> celsius;   // its value then
    std::optional<int> heldRpm;      // the speed written and held
    std::optional<int> actualRpm;    // the fan's own speed at the last decision
    long losses = 0;                 // read-backs that did not show what was held
    long badReadings = 0;            // readings that failed or were no temperature
    std::optional<double> verified;  // when a read-back last showed it held (seconds since the epoch)
};

struct DaemonStatus {
    std::vector<FanStatus> fans;  // in the plan's order
    long decisions = 0;
    std::optional<double> lastVerifiedDecision;  // seconds since the epoch
};

// Called after every decision with the status as it now stands.
using StatusListener = std::function<void(const DaemonStatus &)>;

const char *stateName(FanStatus::State state);

}  // namespace orvex::fand
