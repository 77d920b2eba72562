/*
 * Drives one policy through one trace in fixed model steps and records what the measures need. Two
 * clocks run side by side: trace time, which indexes power and samples, and the model's clock,
 * which schedules decisions and jumps ahead at a resume. Within a step the order is resume,
 * decision, sample, advance.
 */
#include "runner.h"

#include <algorithm>
#include <cmath>

namespace orvex::fanquality {

namespace {

// Decisions land on the step at or after their time.
constexpr double kEarly = 1e-9;

void sample(RunRecord &record, const ThermalModel &model, double traceSeconds) {
    record.time.push_back(traceSeconds);
    record.hottest.push_back(model.hottestReading());
    for (size_t f = 0; f < record.fans.size(); ++f) record.fans[f].push_back(model.fanActual(static_cast<int>(f)));
}

}  // namespace

RunRecord runPolicy(Policy &policy, const Machine &machine, const Trace &trace) {
    // The run begins in the steady state of the first row's load with the
    // SMC alone.
    ThermalModel model(machine, trace.powerAt(0));
    // Settling leaves the model's clock at 0, so the policy starts at time 0 on a warmed-up
    // machine.
    model.settle(trace.powerAt(0), kResumeSettleSeconds);
    RunRecord record;
    record.step = kTimeStep;
    record.fans.resize(machine.fans.size());
    for (const Fan &fan : machine.fans) record.factoryMinimum.push_back(fan.minimum);
    if (trace.resume) record.resumeAt = trace.resume->seconds;

    policy.start(model);
    double nextDecision = model.now() + std::max(policy.nextPause(), kTimeStep);
    bool resumed = false;
    const long steps = std::lround(trace.duration() / kTimeStep);
    for (long k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) * kTimeStep;
        const std::vector<double> power = trace.powerAt(t);
        // The resume comes before the decision check because it moves the model's clock on by 1800
        // s: a policy pausing 60 s is then due in this very step.
        if (trace.resume && !resumed && t >= trace.resume->seconds - kEarly) {
            model.resume(trace.resume->forcedRpm, trace.resume->forced, power, kResumeSettleSeconds);
            resumed = true;
        }
        if (model.now() >= nextDecision - kEarly) {
            policy.decide(model);
            // Counted from the present clock, not from the missed due time, so decisions slept
            // through are not made up in a burst.
            nextDecision = model.now() + std::max(policy.nextPause(), kTimeStep);
        }
        sample(record, model, t);
        model.step(kTimeStep, power);
    }
    // The state after the last step, which makes one sample more than there are steps.
    sample(record, model, static_cast<double>(steps) * kTimeStep);
    policy.stop(model);
    // Read after stop, so that writes made on exit count too.
    record.writes = model.writes();
    return record;
}

}  // namespace orvex::fanquality
