// The general fixture with connections through the access layer's SMCOpen,
// for the suites that link it. Header only, as the shared test library does
// not link the access layer.
#pragma once

#include "smc.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::test {

class ConnectedTest : public StandInTest {
protected:
    // Uses `text` as the profile and opens a connection to it, which the test
    // closes; the trace then starts after the open. 0, failing the test, if
    // the open fails.
    io_connect_t connectTo(const std::string &text) {
        useProfile(text);
        io_connect_t handle = 0;
        EXPECT_EQ(SMCOpen(&handle), 0);
        clearTrace();
        return handle;
    }
};

}  // namespace orvex::test
