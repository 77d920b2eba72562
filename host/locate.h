// Where the monitor finds its controller bundle and sensor catalog when the
// command line names none: beside the program in the build tree, or in the
// installed layout relative to the program's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::monitor {

enum class Resource { bundle, catalog };

// The places looked at, in order, for a program living in `programDir`.
std::vector<std::filesystem::path> candidatePaths(Resource resource, const std::filesystem::path &programDir);

// The folder of the running program (from /proc/self/exe).
std::filesystem::path programDir();

struct Located {
    std::filesystem::path path;  // empty when none exists
    std::string error;           // then: which places were looked at
};

// `given` (made absolute) when not empty, else the first candidate that
// exists.
Located locate(Resource resource, const std::string &given);

}  // namespace orvex::monitor
