// Runs a policy on a machine and a trace in simulated time: start, a
// decision at each of its pauses, stop after the trace; no sleeping, so an
// hour of trace takes a fraction of a second.
#pragma once

#include "policy.h"
#include "run_record.h"
#include "thermal_model.h"
#include "trace.h"

namespace orvex::fanquality {

// How long the machine runs alone before the run begins, at the first row's
// load, and after a resume row, at the load that follows
// (ThermalModel::settle, resume): long against every time constant, so it
// stands in its steady state. After a resume the policy's clock has jumped
// by it, as after a sleep.
constexpr double kResumeSettleSeconds = 1800;

// The policy is started once the machine stands in the first row's steady
// state. Samples every model step (kTimeStep). A policy's pause shorter than one
// step is taken as one step, so a run always ends.
RunRecord runPolicy(Policy &policy, const Machine &machine, const Trace &trace);

}  // namespace orvex::fanquality
