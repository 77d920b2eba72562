#include "open_failure.h"

#include <array>
#include <sstream>
#include <string_view>

namespace orvex::common {
namespace {

// What the access layer prints, and what is said in its place; the rest of
// the printed line (the status) follows.
struct OpenFailure {
    std::string_view printed;
    std::string_view says;
};
constexpr std::array kOpenFailures{
    OpenFailure{"Error: no SMC found", "no SMC found"},
    OpenFailure{"Error: IOServiceOpen() = ", "cannot open the SMC: IOServiceOpen() = "},
    OpenFailure{"Error: IOServiceGetMatchingServices() = ",
                "cannot look up the SMC: IOServiceGetMatchingServices() = "},
};

}  // namespace

std::string openFailure(const std::string &printed, const std::string &otherwise) {
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        for (const OpenFailure &failure : kOpenFailures)
            if (line.starts_with(failure.printed))
                return std::string(failure.says) + line.substr(failure.printed.size());
    return otherwise;
}

}  // namespace orvex::common
