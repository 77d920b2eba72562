/*
 * Reads the environment afresh on each call, so tests can vary it.
 */
#include "requirements.h"

#include <cstdlib>
#include <cstring>

namespace orvex::test {

bool fuseAndRootRequired() {
    const char *value = std::getenv("SMC_REQUIRE_FUSE");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace orvex::test
