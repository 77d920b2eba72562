// The process's resident memory, for the checks that it stays flat.
#pragma once

#include <unistd.h>

#include <fstream>

namespace orvex::test {

inline long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace orvex::test
