#ifndef PLATFORM_METRICS_MEMORY_H_
#define PLATFORM_METRICS_MEMORY_H_

// The memory collector: one reading of the memory statistics per gather.
// Collectors read Linux's /proc and /sys; the roots of those trees are constructor arguments
// ("/proc", "/sys" on a running system) so that tests can feed fixture trees. A collector is
// not thread-safe: one caller gathers at a time (the monitors gather under their store lock).

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "platform/metrics/sample.h"

namespace platform::metrics {

// Memory statistics from <proc>/meminfo (values in kB). MemTotal stands for the physical
// memory size; MemFree, Inactive, Active and Unevictable for the free, inactive, active and
// wired pages, each counted in whole pages of sysconf(_SC_PAGESIZE) bytes (a part page is
// dropped). One Gather adds one sample, stamped with the time it is added: measurement
// "mem", no tags, and the fields
//   total              uint64  MemTotal in bytes
//   free, inactive,    uint64  the pages in bytes
//   active, wired
//   available          uint64  free + inactive
//   used               uint64  total in whole pages - free - inactive (0 if that is negative)
//   used_percent       double  100 used / total
//   available_percent  double  100 available / total
// Unevictable is 0 when the line is absent (kernels before 2.6.28); every other line is
// needed.
//
// Errors: an unreadable file fails with the read's error; a missing line with
// "<proc>/meminfo: no MemTotal line" (MemFree, Inactive, Active likewise); a value that is
// not a 64-bit count of kB with "<proc>/meminfo:<line>: <reason>"; a MemTotal of 0, which
// leaves no share to take, with "<proc>/meminfo: MemTotal is 0".
class MemoryCollector {
 public:
  explicit MemoryCollector(std::string proc_root);
  absl::Status Gather(SampleStore& store);

 private:
  std::string proc_root_;
  uint64_t page_size_;
};

}  // namespace platform::metrics

#endif  // PLATFORM_METRICS_MEMORY_H_
