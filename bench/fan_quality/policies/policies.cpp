// The policies compared, in the order the results list them. smc-fand's
// plans are its shipped configuration and each example, read with the
// daemon's own parser, and its catalog's priority-1 keys.
//
// The generic hwmon daemons' linear pwm with a start kick is not among them:
// it drives pwmN files, which the Mac's driver does not offer, so it cannot
// run on these machines.
#include <stdexcept>

#include "floor_raising.h"
#include "machine_plan.h"
#include "moving_average.h"
#include "smc_alone.h"
#include "smc_fand.h"
#include "stepped_quadratic.h"

namespace orvex::fanquality {
namespace {

struct ConfigRow {
    const char *label;  // how the results name the configuration
    const char *path;
};

constexpr ConfigRow kShipped{"shipped default", FAND_SHIPPED_CONFIG};
constexpr ConfigRow kExamples[] = {{"example configuration", FAND_EXAMPLE_CONFIG}};

// One line naming the file and why, as the daemon says it, when a file does
// not read: the comparison cannot run without it.
std::unique_ptr<Policy> smcFand(const ConfigRow &row, const std::vector<std::string> &catalogKeys) {
    fand::ParsedConfig parsed = fand::readConfig(row.path);
    if (!parsed.plan) throw std::runtime_error(parsed.error);
    std::string name = std::string("smc-fand, ") + row.label + " (" + planSummary(*parsed.plan) + ")";
    return std::make_unique<SmcFand>(std::move(name), std::move(*parsed.plan), catalogKeys);
}

}  // namespace

std::vector<std::unique_ptr<Policy>> comparedPolicies() {
    std::string error;
    const std::vector<std::string> catalogKeys = fand::priorityOneKeys(FAND_CATALOG, error);
    if (!error.empty()) throw std::runtime_error(error);

    std::vector<std::unique_ptr<Policy>> policies;
    policies.push_back(std::make_unique<SmcAlone>());
    policies.push_back(smcFand(kShipped, catalogKeys));
    for (const ConfigRow &row : kExamples) policies.push_back(smcFand(row, catalogKeys));
    policies.push_back(std::make_unique<SteppedQuadratic>());
    for (AverageCurve curve : {AverageCurve::linear, AverageCurve::cubic, AverageCurve::logarithmic})
        policies.push_back(std::make_unique<MovingAverage>(curve));
    policies.push_back(std::make_unique<FloorRaising>());
    return policies;
}

}  // namespace orvex::fanquality
