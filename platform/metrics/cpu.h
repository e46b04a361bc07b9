#ifndef PLATFORM_METRICS_CPU_H_
#define PLATFORM_METRICS_CPU_H_

// The CPU collector: CPU time counters per entry, turned into usage shares between gathers.
// Collectors read Linux's /proc and /sys; the roots of those trees are constructor arguments
// ("/proc", "/sys" on a running system) so that tests can feed fixture trees. A collector is
// not thread-safe: one caller gathers at a time (the monitors gather under their store lock).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "platform/metrics/sample.h"

namespace platform::metrics {

// CPU time counters from <proc>/stat: the "cpu" line is the machine-wide entry "cpu-total",
// each "cpuN" line the entry "cpuN". Ticks are divided by sysconf(_SC_CLK_TCK) to seconds.
// A line has the columns user nice system idle iowait irq softirq steal guest guest_nice;
// older kernels write fewer (at least the first four), and the missing ones count as 0.
//
// One Gather takes one time stamp and, for every entry, in the order of the file, that has
// counters from the previous gather:
//   Δtotal = Δ(user + system + nice + iowait + irq + softirq + steal + idle)
//   (Linux counts guest time inside user and guest_nice inside nice)
//   - Δtotal < 0: the gather fails with "current total CPU time is less than previous total
//     CPU time"; the remaining entries add no sample;
//   - Δtotal == 0: no sample for this entry;
//   - otherwise one sample: measurement "cpu", tag "cpu" = the entry, float fields
//     usage_user = 100 (Δuser - Δguest) / Δtotal, usage_system = 100 Δsystem / Δtotal, and
//     usage_idle, usage_nice, usage_iowait, usage_irq, usage_softirq, usage_steal,
//     usage_guest, usage_guest_nice likewise.
// The counters of every entry read become the previous ones, also when the gather failed
// with the error above. The first gather therefore adds no sample.
//
// GatherSinceBoot is Gather, except that an entry without previous counters is measured from
// zero counters, where Gather skips it: a first GatherSinceBoot gives the shares since the
// system started. A monitor takes it first, so that it has a figure before its first
// interval ends.
//
// An unreadable file fails Init and Gather with the read's error ("open <proc>/stat: no such
// file or directory"). A CPU line with fewer than four columns or a column that is not a
// 64-bit count fails the gather with "<proc>/stat:<line>: <reason>", before anything is
// measured or kept.
class CpuCollector {
 public:
  explicit CpuCollector(std::string proc_root);

  // Checks that the counters can be read; the failure is the read's error. Reads no
  // counters into the "previous" ones.
  absl::Status Init();

  absl::Status Gather(SampleStore& store);
  absl::Status GatherSinceBoot(SampleStore& store);

 private:
  // One line's counters, in ticks.
  struct Times {
    uint64_t user, nice, system, idle, iowait, irq, softirq, steal, guest, guest_nice;
  };

  // The CPU lines of <proc>/stat, in the order of the file.
  absl::StatusOr<std::vector<std::pair<std::string, Times>>> Read() const;

  // Gather; an entry without previous counters is measured from zero when `from_boot`, and
  // skipped otherwise.
  absl::Status GatherFrom(SampleStore& store, bool from_boot);

  std::string proc_root_;
  double ticks_per_second_;
  std::map<std::string, Times> previous_;
};

}  // namespace platform::metrics

#endif  // PLATFORM_METRICS_CPU_H_
