// Syscalls per key read on the applesmc device, counted (not timed) with
// strace on a child run of this program: with and without root, on a fresh
// connection (uncached) and on one that has read the keys before (cached).
#pragma once

#include <string>

namespace orvex::bench {

// Runs as the traced child when argv asks for it; returns true if it did.
bool runSyscallProbe(int argc, char **argv);

// Prints the table of counts for the fake mounted at `dir`.
void printSyscallCounts(const std::string &self, const std::string &dir);

}  // namespace orvex::bench
