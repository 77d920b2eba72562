// The name of a parameterized test case, from its row's `name`: the last
// argument of INSTANTIATE_TEST_SUITE_P for tables of named cases. (A lambda
// written there could not call its parameter `info`, the name the macro
// gives its own.)
#pragma once

#include <string>

namespace orvex::test {

inline constexpr auto caseName = [](const auto &tested) { return std::string(tested.param.name); };

}  // namespace orvex::test
