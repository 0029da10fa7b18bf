#pragma once

#include <time.h>

// CPU time this thread has used, in seconds: the clock the benchmark library reports as
// "CPU". The real-time factors divide audio time by it, so that they print as plain
// numbers instead of the library's rates per second.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}
