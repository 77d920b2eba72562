// The daemon's one way of speaking: one line on standard error, after its name.
#pragma once

#include <string>

namespace orvex::fand {

void say(const std::string &line);

}  // namespace orvex::fand
