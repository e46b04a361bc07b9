/*
 * Counts usable CPUs in the initializer of a function-local static, whose value later calls
 * return.
 */
#include "common/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace common {

size_t Processors() {
  static const size_t processors = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
      return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    }
    // The call fails if the kernel's mask outgrows cpu_set_t; hardware_concurrency() may give 0.
    return static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()));
  }();
  return processors;
}

}  // namespace common
