// What the access layer prints when it cannot open "AppleSMC" (on standard
// output, as its callers always had it), turned into the one line a program
// says in its place.
#pragma once

#include <string>

namespace orvex::common {

// Why no SMC was opened, from what SMCOpen printed: "no SMC found", "cannot
// open the SMC: IOServiceOpen() = e00002c7", ...; `otherwise` when the text
// holds none of those.
std::string openFailure(const std::string &printed, const std::string &otherwise);

}  // namespace orvex::common
