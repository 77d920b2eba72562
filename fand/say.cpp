/*
 * Prints the line through %s, so a percent sign stays text.
 */
#include "say.h"

#include <cstdio>

namespace orvex::fand {

void say(const std::string &line) { std::fprintf(stderr, "smc-fand: %s\n", line.c_str()); }

}  // namespace orvex::fand
