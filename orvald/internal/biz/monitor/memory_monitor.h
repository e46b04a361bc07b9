#ifndef ORVALD_INTERNAL_BIZ_MONITOR_MEMORY_MONITOR_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_MEMORY_MONITOR_H_

// MemoryMonitor reads the memory statistics on demand and serves each reading from a cache
// for 2 s. It starts nothing and has nothing to stop. Thread-safe.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>

#include "absl/status/statusor.h"
#include "common/expiring_lru_cache.h"
#include "platform/metrics/memory.h"
#include "platform/metrics/sample.h"

namespace orvald::monitor {

class MemoryMonitor {
 public:
  // "mem" holds the used percent, "free" the available bytes.
  using CachedValue = std::variant<float, uint64_t>;
  using Cache = common::ExpiringLruCache<std::string, CachedValue>;

  struct Options {
    std::string proc_root = "/proc";
    Cache::Clock clock = [] { return absl::Now(); };
  };

  // (used percent, available bytes) from the cache when both entries are there and less than
  // 2 s old (looked at without making them recently used); otherwise from a fresh reading,
  // which replaces both entries. Failures: "gather memory metrics: <cause>" when the
  // statistics cannot be read, "no memory metrics" when the reading added no sample; nothing
  // is cached then.
  absl::StatusOr<std::pair<float, uint64_t>> MemoryUsageInLast2Sec();

 private:
  friend absl::StatusOr<std::unique_ptr<MemoryMonitor>> NewMemoryMonitor(Options);
  explicit MemoryMonitor(Options options);

  // Both cached values, or nothing.
  std::optional<std::pair<float, uint64_t>> Cached() const;

  platform::metrics::MemoryCollector memoryInput;
  platform::metrics::SampleStore store;
  std::shared_mutex storeLock;
  Cache lru;
};

// Builds the monitor; it cannot fail today, the result keeps the shape of its siblings.
absl::StatusOr<std::unique_ptr<MemoryMonitor>> NewMemoryMonitor(
    MemoryMonitor::Options options = {});

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_MEMORY_MONITOR_H_
