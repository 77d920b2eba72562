// A fan-control policy as the comparison drives it: started once, asked to
// decide at its own interval of simulated time, stopped at the end. Each
// reads and writes only through SimulatedSmc.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "simulated_smc.h"

namespace orvex::fanquality {

class Policy {
public:
    virtual ~Policy() = default;

    // What it does, as the results name it ("stepped quadratic curves with
    // direction hysteresis, forced").
    virtual std::string name() const = 0;
    // smc-fand itself, with one of its configurations: the goal's verdict
    // (front.h) weighs the shipped default against the other policies, not
    // against smc-fand's own other configurations.
    virtual bool isSmcFand() const { return false; }
    // Simulated seconds until its next decision after the one just made
    // (after start: until the first). A policy whose pause depends on what
    // it decided returns that.
    virtual double nextPause() const = 0;
    virtual void start(SimulatedSmc &smc) = 0;
    virtual void decide(SimulatedSmc &smc) = 0;
    // What it does on exit (the comparison calls it after the trace ends).
    virtual void stop(SimulatedSmc &smc) = 0;
};

// comparedPolicies()'s index of smc-fand with its shipped default, the
// policy the results judge against the others (front.h).
inline constexpr size_t kShippedDefault = 1;

// Every policy compared, in the order the results list them: the SMC
// alone; smc-fand with its shipped default and each example configuration;
// then the models of the policies people run today (policies.cpp).
std::vector<std::unique_ptr<Policy>> comparedPolicies();

}  // namespace orvex::fanquality
