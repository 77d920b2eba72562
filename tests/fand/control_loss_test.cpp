// The rules of the read-back in themselves: when a speed read back is the
// one written, and how losses in a row hand a fan back and a try once a
// minute takes it up.
#include <gtest/gtest.h>

#include <string>

#include "control_loss.h"
#include "read_back.h"
#include "smc_values.h"

using orvex::fand::ControlLoss;
using orvex::fand::holdsSpeed;
using orvex::test::smcValue;

TEST(ReadBackRules, ASpeedHoldsWhenItsOwnTypeRoundsToTheWholeRpmWritten) {
    const struct {
        const char *type;
        std::string bytes;
        int rpm;
        bool holds;
    } cases[] = {
        {"fpe2", "\x40\xf8", 4158, true},   // 4158 as written
        {"fpe2", "\x40\xfb", 4158, true},   // fraction bits of the SMC's own: whole rpm, as the driver reads
        {"fpe2", "\x40\xfc", 4158, false},  // 4159
        {"fpe2", "\x21\xc0", 4158, false},  // 2160: reset
        {"fpe2", std::string("\xc0\x00", 2), 12288, true},         // read unsigned, as the driver does
        {"flt ", std::string("\xcd\xec\x81\x45", 4), 4158, true},  // 4157.6 rounds to 4158
        {"flt ", std::string("\x00\xe0\x68\x45", 4), 3726, true},  // 3726.0
        {"flt ", std::string("\x00\x00\xc0\x7f", 4), 0, false},    // NaN
        {"flt ", std::string("\x00\x00\x80\x7f", 4), 0, false},    // infinity
        {"ui16", "\x10\x3e", 4158, false},                         // no speed type
    };
    for (const auto &c : cases) {
        const auto size = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(holdsSpeed(smcValue("F0Mn", c.type, size, c.bytes), c.rpm), c.holds) << c.type << " " << c.rpm;
    }
}

// Read-backs that held (h) or were lost (l), in turn: whether the fan is
// handed back and a try due; then the minute between tries.
TEST(ReadBackRules, FiveLossesInARowHandBackAndATryIsDueOnceAMinute) {
    const struct {
        const char *what;
        std::string steps;
        bool handedBack, due;
    } cases[] = {
        {"four losses", "llll", false, false},
        {"five in a row", "lllll", true, false},
        {"broken by a read-back that held", "llllhllll", false, false},
        {"five after a held one", "hlllll", true, false},
    };
    for (const auto &c : cases) {
        ControlLoss loss;
        bool handedBack = false;
        for (char step : c.steps) handedBack = step == 'l' ? loss.lost(0) : (loss.held(), handedBack);
        EXPECT_EQ(handedBack, c.handedBack) << c.what;
        EXPECT_EQ(loss.handedBack(), c.handedBack) << c.what;
        EXPECT_EQ(loss.tryDue(0), c.due) << c.what;
    }

    ControlLoss loss;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(loss.lost(100));
    EXPECT_TRUE(loss.lost(100));
    for (double at : {100.0, 130.0, 159.9}) EXPECT_FALSE(loss.tryDue(at)) << at;
    EXPECT_TRUE(loss.tryDue(160));
    loss.tryFailed(165);
    EXPECT_TRUE(loss.handedBack());
    EXPECT_FALSE(loss.tryDue(224.9));
    EXPECT_TRUE(loss.tryDue(225));
    loss.reset();  // taken up
    EXPECT_FALSE(loss.handedBack());
    EXPECT_FALSE(loss.tryDue(1000));
    EXPECT_EQ(loss.inARow(), 0);
}
