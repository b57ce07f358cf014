#pragma once

#include <ctime>

// CPU time the calling thread has used, in seconds: the benchmarks divide it
// by wall time to say how busy the main thread was.
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
