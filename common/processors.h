#ifndef COMMON_PROCESSORS_H_
#define COMMON_PROCESSORS_H_

// How many logical processors the process may run on: the CPUs of its affinity mask
// (sched_getaffinity), so that a daemon bound to two CPUs (taskset, a unit's CPUAffinity)
// sizes its pool and its bounds for two, where std::thread::hardware_concurrency() counts the
// whole machine. At least 1. Read once, at the first call; thread-safe.

#include <cstddef>

namespace common {

size_t Processors();

}  // namespace common

#endif  // COMMON_PROCESSORS_H_
