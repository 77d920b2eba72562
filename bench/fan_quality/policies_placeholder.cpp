// Placeholder list of the compared policies, until the policies themselves
// (policies/) come with their own comparedPolicies(): only the SMC alone.
// The file that defines the real list replaces this one.
#include "policy.h"
#include "smc_alone.h"

namespace orvex::fanquality {

std::vector<std::unique_ptr<Policy>> comparedPolicies() {
    std::vector<std::unique_ptr<Policy>> policies;
    policies.push_back(std::make_unique<SmcAlone>());
    return policies;
}

}  // namespace orvex::fanquality
