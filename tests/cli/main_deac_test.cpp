// main_deac called more than once in one process starts its parse afresh.
#include <gtest/gtest.h>

#include "smc_cli.h"
#include "stand_in_fixture.h"

using orvex::test::capturedStdout;
using orvex::test::StandInTest;

namespace {

using MainDeac = StandInTest;

int run(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return main_deac(static_cast<int>(words.size()), argv.data());
}

TEST_F(MainDeac, EachCallParsesItsOwnArguments) {
    useProfile("  FNum  [ui8 ]  1 (bytes 01)\n");
    // The first call stops inside the cluster "-vl", leaving "l" unparsed.
    EXPECT_EQ(capturedStdout([] { EXPECT_EQ(run({"smc", "-vl"}), 0); }), "0.01\n");
    EXPECT_EQ(capturedStdout([] { EXPECT_EQ(run({"smc", "-k", "FNum", "-r"}), 0); }), "  FNum  [ui8 ]  1 (bytes 01)\n");
    EXPECT_EQ(capturedStdout([] { EXPECT_EQ(run({"smc", "-r"}), 0); }), "Error: specify a key to read\n");
    // Each run closes the connection it opened.
    EXPECT_EQ(trace("open").size(), 2u);
    EXPECT_EQ(trace("close").size(), 2u);
}

}  // namespace
