// The SMC alone: a policy that writes nothing, the baseline every other
// policy is compared with.
#pragma once

#include "policy.h"

namespace orvex::fanquality {

class SmcAlone : public Policy {
public:
    std::string name() const override { return "the SMC alone (nothing written)"; }
    double nextPause() const override { return 60; }
    void start(SimulatedSmc &) override {}
    void decide(SimulatedSmc &) override {}
    void stop(SimulatedSmc &) override {}
};

}  // namespace orvex::fanquality
