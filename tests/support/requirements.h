// Checks that need FUSE or root skip where those are missing, unless
// SMC_REQUIRE_FUSE=1 says they are there (CI runs as root with FUSE): then a
// missing one fails the test, so a check CI must run cannot pass by skipping.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvex::test {

// True when SMC_REQUIRE_FUSE is "1".
bool fuseAndRootRequired();

}  // namespace orvex::test

// Skips the test unless `condition` holds, or fails it under SMC_REQUIRE_FUSE=1.
// `why` is streamed into the message and may hold `<<`.
#define REQUIRE_OR_SKIP(condition, why)                                        \
    do {                                                                       \
        if (!(condition)) {                                                    \
            if (::orvex::test::fuseAndRootRequired()) {                        \
                GTEST_FAIL() << why << " (SMC_REQUIRE_FUSE=1: this must run)"; \
            } else {                                                           \
                GTEST_SKIP() << why;                                           \
            }                                                                  \
        }                                                                      \
    } while (0)

// The check of every test that runs a piece of itself as another user (see as_user.h).
#define REQUIRE_ROOT_TO_SWITCH_USER() REQUIRE_OR_SKIP(::geteuid() == 0, "needs root to switch to another user")
