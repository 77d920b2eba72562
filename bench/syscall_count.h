// Syscalls per key read on the applesmc device, counted (not timed) with
// strace on a child run of this program: with and without root, on a fresh
// connection (uncached) and on one that has read the keys before (cached).
// Also the driver's files that opening a connection reads, from the fake's counts.
#pragma once

#include <string>

namespace orvex::bench {

// Runs as the traced child when argv asks for it; returns true if it did.
bool runSyscallProbe(int argc, char **argv);

// Prints the table of counts for the fake mounted at `dir`.
void printSyscallCounts(const std::string &self, const std::string &dir);

// Prints what opening a connection (and closing it, reading nothing) costs
// the driver, with and without root: the files read, and how many of those
// reads are SMC transactions (the rest the driver answers from its cache).
void printOpenCost(const std::string &self, const std::string &dir);

}  // namespace orvex::bench
