// Runs build/smc as its own process against the fixture's emulated SMC.
#pragma once

#include <string>
#include <vector>

#include "stand_in_fixture.h"

namespace orvex::test {

struct ProgramResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, -1 if it did not exit normally
};

// Runs `program` with `args` (argv[0] is "smc"), inheriting the
// environment, with its output kept in files under `dir`.
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::filesystem::path &dir);

class SmcProgramTest : public StandInTest {
protected:
    ProgramResult smc(const std::vector<std::string> &args) const { return runProgram(SMC_PROGRAM, args, dir_); }
};

}  // namespace orvex::test
