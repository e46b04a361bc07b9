#ifndef ORVALD_INTERNAL_BIZ_MONITOR_CPU_MONITOR_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_CPU_MONITOR_H_

// CPUMonitor samples the CPU time counters in the background, once per gathering interval,
// and turns the oldest unread machine-wide sample into a usage figure on demand, which it then
// serves from a cache for 2 s.
//
//   auto cpu = BootstrapCPUMonitor(logger, config);   // gathering runs
//   absl::StatusOr<float> usage = cpu->value->CPUUsageInLast2Sec();
//   cpu->cleanup();                                   // logs "cpu gathering completed"
//
// The usage is the busy share of all CPUs (user plus system time; nice time is not counted)
// over one gathering interval: the interval that ended with the oldest "cpu-total" sample
// gathered since the previous cache miss. A read that finds no such sample answers the last
// figure computed instead; the first one is taken when gathering starts, from the counters
// since boot, so that a daemon answers from its first call, before its first interval ends.
//
// The store's bound: a read only ever uses the oldest machine-wide sample, so once the store
// holds one, the samples of later gathers are dropped until a read empties it (the gathers
// still run, so the next sample after a read spans one interval). An unread store therefore
// holds one gather's samples, one per logical CPU plus the machine-wide one. Gathers whose
// machine-wide counters did not move add per-CPU samples only; kMaxStoredSamples caps those.
//
// Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "absl/status/statusor.h"
#include "common/cleanup.h"
#include "common/expiring_lru_cache.h"
#include "common/logger.h"
#include "orvald/internal/biz/monitor/config.h"
#include "orvald/internal/biz/monitor/gathering.h"
#include "platform/metrics/cpu.h"
#include "platform/metrics/sample.h"

namespace orvald::monitor {

class CPUMonitor {
 public:
  static constexpr size_t kMaxStoredSamples = 1024;

  struct Options {
    std::string proc_root = "/proc";
    common::ExpiringLruCache<std::string, float>::Clock clock = [] { return absl::Now(); };
  };

  ~CPUMonitor() { StopGathering(); }

  // Gathers once at once, from boot (CpuCollector::GatherSinceBoot): its machine-wide share
  // becomes the last figure, and its counters the base of the task's first tick. Then starts
  // the gathering task: one gather per `interval`, the first one interval from now. Always
  // succeeds. At most once per monitor.
  absl::Status StartGathering(absl::Duration interval);

  // Closes the stop signal and waits for the task, which logs "cpu gathering completed".
  // Idempotent. Reads keep working afterwards, but no samples arrive.
  void StopGathering();

  // One tick of the gathering task: one gather into the store under the write lock; a
  // failure is logged as "gather cpu metrics: <cause>" under "metric-cpu-gathering".
  void Gather();

  // The cached usage if it is less than 2 s old; otherwise the usage of the oldest
  // "cpu-total" sample in the store (usage_system + usage_user), cached from now. The store is
  // emptied on every path that reaches it. When the store holds no machine-wide sample, the
  // last figure computed (by a read or by the start of gathering), not cached, so that the
  // next read looks at the store again; "cpu-total metrics not found" when there is none.
  absl::StatusOr<float> CPUUsageInLast2Sec();

 private:
  friend absl::StatusOr<std::unique_ptr<CPUMonitor>> NewCPUMonitor(common::Logger, Options);
  CPUMonitor(common::Logger logger, Options options);

  platform::metrics::CpuCollector cpuInput;
  platform::metrics::SampleStore store;
  std::shared_mutex storeLock;
  bool holds_total_ = false;  // guarded by storeLock: the store has a "cpu-total" sample
  std::optional<float> last_;  // guarded by storeLock: the last figure computed
  GatheringTask gathering_;
  common::Logger gatheringLogger;
  common::ExpiringLruCache<std::string, float> lru;
};

// Builds the monitor and its collector; nothing runs yet. An unreadable counter source fails
// with "cpu stats: <cause>".
absl::StatusOr<std::unique_ptr<CPUMonitor>> NewCPUMonitor(common::Logger logger,
                                                          CPUMonitor::Options options = {});

// NewCPUMonitor, then StartGathering with config.NetworkMetricsGatheringInterval. The
// clean-up stops the gathering.
absl::StatusOr<common::Started<CPUMonitor>> BootstrapCPUMonitor(
    common::Logger logger, const MetricGatheringConfig& config, CPUMonitor::Options options = {});

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_CPU_MONITOR_H_
