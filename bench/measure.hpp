#pragma once

// Measurements shared by the benchmarks.

#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace vesk::bench {

// CPU time of the calling thread in milliseconds: the figure to trust on a busy machine.
inline double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Resident memory in MiB, from /proc (0 where it cannot be read).
inline double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace vesk::bench
