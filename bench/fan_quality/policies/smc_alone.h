// The SMC alone: nothing written, so each fan follows the SMC's own curve
// between its minimum and maximum.
#pragma once

#include "policy.h"

namespace orvex::fanquality {

class SmcAlone : public Policy {
public:
    std::string name() const override { return "the SMC alone"; }
    // It never decides: its next decision is never due.
    double nextPause() const override;
    void start(SimulatedSmc &) override {}
    void decide(SimulatedSmc &) override {}
    void stop(SimulatedSmc &) override {}
};

}  // namespace orvex::fanquality
