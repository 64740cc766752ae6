#pragma once
// The process's resident memory, for the figures the benchmarks and stage timers report.

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Resident set size in MiB, from /proc/self/status; 0 when it cannot be read.
inline double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

} // namespace bench
