#ifndef ORVALD_INTERNAL_BIZ_MONITOR_NETWORK_MONITOR_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_NETWORK_MONITOR_H_

// NetworkMonitor samples the byte counters of the interfaces that are up (loopback left out)
// in the background, once per gathering interval; the traffic service reads and empties what
// it gathered. Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/cleanup.h"
#include "common/logger.h"
#include "orvald/internal/biz/monitor/config.h"
#include "orvald/internal/biz/monitor/gathering.h"
#include "platform/metrics/network.h"
#include "platform/metrics/sample.h"

namespace orvald::monitor {

// The traffic totals of the newest gather: the sums, over the interfaces, of their counters
// since the system started.
struct NetworkTraffic {
  bool found = false;
  uint64_t bytes_recv = 0;
  uint64_t bytes_sent = 0;
  std::optional<absl::Time> time;
};

class NetworkMonitor {
 public:
  struct Options {
    std::string proc_root = "/proc";
    std::string sys_root = "/sys";
  };

  ~NetworkMonitor() { StopGathering(); }

  // Gathers once at once, so that the traffic service has totals to record before the daemon
  // answers its first call, then starts the gathering task: one gather per `interval`, the
  // first one interval from now. Always succeeds. At most once per monitor.
  absl::Status StartGathering(absl::Duration interval);

  // Closes the stop signal and waits for the task, which logs "stop gathering network
  // metrics". Idempotent.
  void StopGathering();

  // One tick of the gathering task: one gather into the store under the write lock; a
  // failure is logged as "gathering network metrics: <cause>" under
  // "metric-network-gathering".
  void Gather();

  // Consumes the store: of the samples gathered since the previous call, the newest one of
  // each interface (samples tagged "all" or without an interface are skipped), summed. Not
  // found when the store held no such sample. The store is empty afterwards.
  NetworkTraffic GetNetworkTrafficInBytesInLastInterval();

 private:
  friend absl::StatusOr<std::unique_ptr<NetworkMonitor>> NewNetworkMonitor(common::Logger,
                                                                           Options);
  NetworkMonitor(common::Logger logger, Options options);

  platform::metrics::NetworkCollector networkInput;
  platform::metrics::SampleStore store;
  std::shared_mutex storeLock;
  GatheringTask gathering_;
  common::Logger gatheringLogger;
};

// Builds the monitor and its collector; nothing runs yet. The collector's start-up check
// failing is returned as it is.
absl::StatusOr<std::unique_ptr<NetworkMonitor>> NewNetworkMonitor(
    common::Logger logger, NetworkMonitor::Options options = {});

// NewNetworkMonitor, then StartGathering with config.NetworkMetricsGatheringInterval. The
// clean-up stops the gathering.
absl::StatusOr<common::Started<NetworkMonitor>> BootstrapNetworkMonitor(
    common::Logger logger, const MetricGatheringConfig& config,
    NetworkMonitor::Options options = {});

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_NETWORK_MONITOR_H_
