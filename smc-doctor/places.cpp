/*
 * Settles the root folder and the systemctl program from the environment, and turns rooted paths
 * back into the system's own for messages.
 */
#include "places.h"

#include <cstdlib>

namespace orvex::doctor {

std::string Places::shown(const std::string &path) const {
    if (!root.empty() && path.rfind(root, 0) == 0) return path.substr(root.size());
    return path;
}

Places placesFromEnvironment() {
    Places places;
    const char *root = std::getenv(kRootVariable);
    // Paths given to at() begin with a slash, so "/tmp/m/" becomes "/tmp/m" and "/" becomes "".
    places.root = root ? root : "";
    while (!places.root.empty() && places.root.back() == '/') places.root.pop_back();
    const char *systemctl = std::getenv(kSystemctlVariable);
    places.systemctl = systemctl && *systemctl ? systemctl : "systemctl";
    return places;
}

}  // namespace orvex::doctor
