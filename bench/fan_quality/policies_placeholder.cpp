// Placeholder list of the compared policies, until the policies themselves
// (policies/) come with their own comparedPolicies(): only the SMC alone,
// which writes nothing. The file that defines the real list replaces this
// one (and its CMake line).
#include "policy.h"

namespace orvex::fanquality {

namespace {

class PlaceholderSmcAlone : public Policy {
public:
    std::string name() const override { return "the SMC alone (nothing written)"; }
    double nextPause() const override { return 60; }
    void start(SimulatedSmc &) override {}
    void decide(SimulatedSmc &) override {}
    void stop(SimulatedSmc &) override {}
};

}  // namespace

std::vector<std::unique_ptr<Policy>> comparedPolicies() {
    std::vector<std::unique_ptr<Policy>> policies;
    policies.push_back(std::make_unique<PlaceholderSmcAlone>());
    return policies;
}

}  // namespace orvex::fanquality
