#pragma once
// The process's resident memory, for the figures the benchmarks and the stage timer report.

#include <cstdlib>
#include <fstream>
#include <string>

namespace process_memory {

// A figure of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when it cannot be read.
inline double status_mb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atof(line.c_str() + field.size()) / 1024.0;
        }
    }
    return 0;
}

// Resident set size in MiB.
inline double resident_mb() {
    return status_mb("VmRSS:");
}

// The most resident memory since the start or the last reset_peak_resident(), in MiB.
inline double peak_resident_mb() {
    return status_mb("VmHWM:");
}

inline void reset_peak_resident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace process_memory
