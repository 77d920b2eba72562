/*
 * Refuses a plan that asks more of a machine than its row in a table allows. The product name is
 * read from a file first, and the caller then passes that string in with a plan whose fans are
 * already filled in, since their number is what the rule weighs.
 */
#include "machine_rules.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "regular_file.h"

namespace orvex::fand {
namespace {

// A product name is a line; sysfs reports its files as 4096 bytes.
constexpr size_t kProductNameLimit = 4096;

struct MachineRule {
    const char *product;
    Method method;
    size_t mostFans;
    const char *why;
    const char *instead;  // what works there
};

constexpr MachineRule kMachineRules[] = {
    {"MacPro7,1", Method::target, 1,
     "a Mac Pro of 2019 (MacPro7,1) brakes its GPU's power when two or more fans are in manual mode",
     "method \"minimum\" controls them all"},
};

}  // namespace

ProductName readProductName() {
    const char *named = std::getenv(kProductNameFileVariable);
    const std::string path = named && *named ? named : kProductNamePath;
    struct stat st {};
    // Only a missing file gives an empty name without a problem; after any other failure the read
    // below reports it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};  // not a Mac, or no DMI
    files::FileContents contents = files::readRegularFile(path, kProductNameLimit);
    if (!contents.error.empty())
        return {{}, path + ": cannot be read: " + contents.error + "; taken for no machine with rules of its own"};
    // The table is compared by exact match, so a newline or space left at the end would keep a
    // rule from applying.
    std::string name = contents.bytes;
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return {name, {}};
}

std::string machineRefusal(const Plan &plan, const std::string &product) {
    // With the row above, a target plan for one fan passes, as 1 > 1 is false, and one for two is
    // refused.
    for (const MachineRule &rule : kMachineRules)
        if (product == rule.product && plan.method == rule.method && plan.fans.size() > rule.mostFans)
            return placeOf(plan, plan.methodLine) + "method: " + rule.why + ": method \"" + methodName(rule.method) +
                   "\" may control " + std::to_string(rule.mostFans) + " fan here, not " +
                   std::to_string(plan.fans.size()) + "; " + rule.instead;
    return {};
}

}  // namespace orvex::fand
