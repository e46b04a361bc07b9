/*
 * Turns CPU time samples gathered in the background into one busy percentage. The task's Gather
 * fills the store, and a read that misses the cache empties it. holds_total_ links the two: once
 * set, it makes later gathers drop their samples until such a read clears it. The store, the flag
 * and last_ are touched only under storeLock. Starting takes a first figure into last_ before the
 * first tick, so that a read can fall back on it.
 */
#include "orvald/internal/biz/monitor/cpu_monitor.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::monitor {
namespace {

constexpr char kCacheKey[] = "cpu";
constexpr char kTotal[] = "cpu-total";

bool IsTotal(const platform::metrics::Sample& s) { return s.Tag("cpu") == kTotal; }

// Adds two percentages, a missing field counting as 0: usage_system 20 and usage_user 30 give 50.
float Usage(const platform::metrics::Sample& total) {
  return static_cast<float>(total.Float("usage_system").value_or(0) +
                            total.Float("usage_user").value_or(0));
}

}  // namespace

CPUMonitor::CPUMonitor(common::Logger logger, Options options)
    : cpuInput(options.proc_root),
      gatheringLogger(logger.WithMessageKey("metric-cpu-gathering")),
      lru(1, absl::Seconds(2), std::move(options.clock)) {}

absl::StatusOr<std::unique_ptr<CPUMonitor>> NewCPUMonitor(common::Logger logger,
                                                          CPUMonitor::Options options) {
  std::unique_ptr<CPUMonitor> m(new CPUMonitor(std::move(logger), std::move(options)));
  if (absl::Status s = m->cpuInput.Init(); !s.ok()) return common::Annotate("cpu stats", s);
  return m;
}

absl::StatusOr<common::Started<CPUMonitor>> BootstrapCPUMonitor(
    common::Logger logger, const MetricGatheringConfig& config, CPUMonitor::Options options) {
  return StartGatherer(NewCPUMonitor(std::move(logger), std::move(options)),
                       config.NetworkMetricsGatheringInterval);
}

absl::Status CPUMonitor::StartGathering(absl::Duration interval) {
  {
    std::unique_lock lock(storeLock);
    platform::metrics::SampleStore since_boot;
    absl::Status s = cpuInput.GatherSinceBoot(since_boot);
    // These samples stay out of the store: a read would otherwise take the share since boot for
    // that of one interval.
    for (const auto& sample : since_boot.Take()) {
      if (IsTotal(sample)) last_ = Usage(sample);
    }
    if (!s.ok()) gatheringLogger.Error(absl::StrCat("gather cpu metrics: ", s.message()));
  }
  gathering_.Start(interval, [this] { Gather(); },
                   [this] { gatheringLogger.Info("cpu gathering completed"); });
  return absl::OkStatus();
}

// Must not be called with storeLock held: it waits for the task, whose tick may be waiting for
// that lock.
void CPUMonitor::StopGathering() { gathering_.Stop(); }

void CPUMonitor::Gather() {
  std::unique_lock lock(storeLock);
  platform::metrics::SampleStore gathered;
  absl::Status s = cpuInput.Gather(gathered);
  // A read uses only the oldest machine-wide sample: keep one gather's worth (see the header).
  if (!holds_total_) {
    // The flag is tested once per gather, not per sample, so the gather that brings the total
    // keeps its other samples too, up to the cap.
    for (auto& sample : gathered.Take()) {
      if (store.Size() >= kMaxStoredSamples) break;
      holds_total_ = holds_total_ || IsTotal(sample);
      store.Add(std::move(sample));
    }
  }
  if (!s.ok()) gatheringLogger.Error(absl::StrCat("gather cpu metrics: ", s.message()));
}

absl::StatusOr<float> CPUMonitor::CPUUsageInLast2Sec() {
  // Looked up before taking storeLock, so a hit does not wait for a running gather.
  if (std::optional<float> cached = lru.Get(kCacheKey)) return *cached;
  // The write side, and a second look at the cache under it: two readers that missed together
  // must not both consume the store, or the second would find it empty and fail although the
  // first has just computed a fresh figure.
  std::unique_lock lock(storeLock);
  if (std::optional<float> cached = lru.Get(kCacheKey)) return *cached;
  std::vector<platform::metrics::Sample> samples = store.Take();
  // Must be cleared together with the store; left true, it would make later gathers drop their
  // samples and reads would stay on last_.
  holds_total_ = false;
  auto total = std::find_if(samples.begin(), samples.end(), IsTotal);
  if (total == samples.end()) {
    if (last_.has_value()) return *last_;
    return common::Error("cpu-total metrics not found");
  }
  const float value = Usage(*total);
  last_ = value;
  lru.Add(kCacheKey, value);
  return value;
}

}  // namespace orvald::monitor
