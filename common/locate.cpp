/*
 * Resolves a resource to a path through one table row per resource. A path given by the user wins
 * outright; otherwise candidatePaths builds the places from the row and locate takes the first
 * that exists, collecting the others for the error. The four-argument locate takes both folders as
 * parameters, and the short one fills in those of the running program.
 */
#include "locate.h"

#include <array>

namespace orvex::common {
namespace {

// SMC_*_FROM_BINDIR come from the build: the installed resources'
// paths relative to the installed program's folder.
struct ResourceRow {
    Resource resource;
    const char *what;
    const char *buildTree;   // relative to the program in the build tree
    const char *configured;  // in the configuration folder, or nullptr: not configurable
    const char *installed;   // relative to the installed program
};

constexpr std::array kResources{
    ResourceRow{Resource::bundle, "controller bundle", "OrvexIntel.bundle", nullptr, SMC_BUNDLE_FROM_BINDIR},
    ResourceRow{Resource::catalog, "sensor catalog", "sensors.toml", "sensors.toml", SMC_CATALOG_FROM_BINDIR},
};

const ResourceRow &row(Resource resource) {
    for (const ResourceRow &r : kResources)
        if (r.resource == resource) return r;
    // Each Resource has a row above, so this only gives the function a result on every path; a new
    // enumerator needs its own row or it would resolve as the bundle.
    return kResources.front();
}

}  // namespace

std::filesystem::path configDir() { return SMC_CONFIG_DIR; }

std::vector<std::filesystem::path> candidatePaths(Resource resource, const std::filesystem::path &dir,
                                                  const std::filesystem::path &configDir) {
    const ResourceRow &r = row(resource);
    std::vector<std::filesystem::path> paths{(dir / r.buildTree).lexically_normal()};
    // The catalog thus has three candidates and the bundle two.
    if (r.configured) paths.push_back((configDir / r.configured).lexically_normal());
    paths.push_back((dir / r.installed).lexically_normal());
    return paths;
}

std::filesystem::path programDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the current folder stands in for the program's.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

Located locate(Resource resource, const std::string &given) {
    return locate(resource, given, programDir(), configDir());
}

Located locate(Resource resource, const std::string &given, const std::filesystem::path &programDir,
               const std::filesystem::path &configDir) {
    std::error_code ec;
    // Existence is not tested here, so a wrong path shows only when the caller uses it.
    if (!given.empty()) return {std::filesystem::absolute(given, ec).lexically_normal(), {}};
    std::string looked;
    for (const auto &candidate : candidatePaths(resource, programDir, configDir)) {
        // With `ec` a failed check does not throw; it counts as absent and the search goes on.
        if (std::filesystem::exists(candidate, ec)) return {candidate, {}};
        looked += (looked.empty() ? "" : ", ") + candidate.string();
    }
    return {{}, std::string("no ") + row(resource).what + " found (looked in " + looked + ")"};
}

}  // namespace orvex::common
