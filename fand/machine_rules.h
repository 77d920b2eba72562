// What a plan may not do on some machines, known by their product name
// (DMI's product_name): a row per machine and method, with the most fans
// the method may control there and why.
#pragma once

#include <string>

#include "config.h"

namespace orvex::fand {

inline constexpr const char *kProductNamePath = "/sys/class/dmi/id/product_name";
// Names another file to read the product name from, for tests and diagnostics.
inline constexpr const char *kProductNameFileVariable = "SMC_FAND_PRODUCT_FILE";

struct ProductName {
    std::string name;     // without its newline; empty when the file is missing
    std::string problem;  // one line when the file is there but does not read
};

// The machine's product name, from kProductNamePath or the file
// SMC_FAND_PRODUCT_FILE names: a small regular file, read once.
ProductName readProductName();

// Empty when `plan` (fitted to the machine) may run on the machine named
// `product`, else one line naming the file, the method's line and why not.
std::string machineRefusal(const Plan &plan, const std::string &product);

}  // namespace orvex::fand
