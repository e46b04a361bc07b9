/*
 * Answers memory queries from a short-lived cache and takes a fresh reading only on a miss. A miss
 * goes through the lock, a second cache look, a gather into the store and the emptying of that
 * store, after which both values are cached for later callers.
 */
#include "orvald/internal/biz/monitor/memory_monitor.h"

#include <mutex>

#include "common/status.h"

namespace orvald::monitor {

MemoryMonitor::MemoryMonitor(Options options)
    : memoryInput(options.proc_root), lru(2, absl::Seconds(2), std::move(options.clock)) {}

absl::StatusOr<std::unique_ptr<MemoryMonitor>> NewMemoryMonitor(MemoryMonitor::Options options) {
  return std::unique_ptr<MemoryMonitor>(new MemoryMonitor(std::move(options)));
}

std::optional<std::pair<float, uint64_t>> MemoryMonitor::Cached() const {
  std::optional<CachedValue> mem = lru.Peek("mem");
  if (!mem) return std::nullopt;
  std::optional<CachedValue> free = lru.Peek("free");
  if (!free) return std::nullopt;
  // std::get throws on the wrong alternative, so "mem" must be added as a float and "free" as a
  // uint64_t.
  return std::pair(std::get<float>(*mem), std::get<uint64_t>(*free));
}

absl::StatusOr<std::pair<float, uint64_t>> MemoryMonitor::MemoryUsageInLast2Sec() {
  if (auto cached = Cached()) return *cached;
  // The write side, and a second look at the cache under it: readers that missed together
  // would otherwise empty each other's reading from the shared store.
  std::unique_lock lock(storeLock);
  if (auto cached = Cached()) return *cached;
  absl::Status gathered = memoryInput.Gather(store);
  // Emptied before the status is checked, so samples left by a failed gather cannot pass for the
  // next reading.
  std::vector<platform::metrics::Sample> samples = store.Take();
  if (!gathered.ok()) return common::Annotate("gather memory metrics", gathered);
  if (samples.empty()) return common::Error("no memory metrics");
  const platform::metrics::Sample& newest = samples.back();
  const float used = static_cast<float>(newest.Float("used_percent").value_or(0));
  const uint64_t free = newest.Count("available").value_or(0);
  lru.Add("mem", used);
  lru.Add("free", free);
  return std::pair(used, free);
}

}  // namespace orvald::monitor
