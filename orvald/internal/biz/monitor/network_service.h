#ifndef ORVALD_INTERNAL_BIZ_MONITOR_NETWORK_SERVICE_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_NETWORK_SERVICE_H_

// NetworkService keeps the network traffic figures the Monitor calls read, with three
// background jobs:
//
//   recording  every gathering interval: the totals the network monitor gathered since the
//              last tick become one row of the in-memory table network_traffic_records and
//              one point of the download speed series;
//   persisting every persist interval: the newest in-memory row is copied into the file
//              table network_traffic_daily_records;
//   clean-up   at start and then every hour: in-memory rows older than 4 hours are deleted.
//
// Rows hold running totals (bytes since the system started, summed over the interfaces), not
// amounts per interval. No failure stops a job; each is logged under
// "monitor-network-service" and the job goes on with its next tick. Thread-safe.

#include <memory>
#include <mutex>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/cleanup.h"
#include "common/logger.h"
#include "common/periodic_task.h"
#include "orvald/internal/biz/monitor/config.h"
#include "orvald/internal/biz/monitor/irate.h"
#include "orvald/internal/biz/monitor/network_monitor.h"
#include "orvald/internal/data/data.h"

namespace orvald::monitor {

// The clean-up job's timing; tests shorten it.
struct NetworkServiceOptions {
  absl::Duration cleanup_interval = absl::Hours(1);
  absl::Duration retention = absl::Hours(4);
  // The current time, for the clean-up's cut-off.
  std::function<absl::Time()> clock = [] { return absl::Now(); };
};

class NetworkService {
 public:
  using Options = NetworkServiceOptions;

  // REQUIRES: the databases and the monitor outlive the service.
  NetworkService(data::Database* tsdb, data::Database* db, NetworkMonitor* nm,
                 common::Logger logger, NetworkServiceOptions options = {});
  ~NetworkService() { StopBackgroundFetching(); }

  // Records once and persists once, here and now, so that the speed and today's traffic have
  // rows to answer from as soon as the daemon listens; then starts the recording, persisting
  // and clean-up jobs, in this order, each on a thread of its own, and returns. At most once
  // per service.
  absl::Status StartBackgroundJobs(const MetricGatheringConfig& config);

  // Closes the stop signal of all jobs and waits for them. Idempotent.
  void StopBackgroundFetching();

  // The download speed points (bytes per second) since the previous poll, oldest first.
  std::vector<Point> PollDownloadSpeedMetrics() { return downloadIRate.Poll(); }

  // One run of each job, as its ticks run it.
  void RecordOnce();
  void PersistOnce();
  void CleanupOnce();

 private:
  data::Database* const tsdb;
  data::Database* const db;
  NetworkMonitor* const nm;
  const common::Logger log;
  IRateCalculator downloadIRate{1000};
  const Options options_;
  std::mutex jobs_mu_;                                      // guards jobs_
  std::vector<std::unique_ptr<common::PeriodicTask>> jobs_;  // their stops close the signal
};

// NewNetworkService (the constructor above), then StartBackgroundJobs. The clean-up logs
// "stopping monitor service background fetching" and stops the jobs.
absl::StatusOr<common::Started<NetworkService>> BootstrapNetworkService(
    data::Database* tsdb, data::Database* db, NetworkMonitor* nm, common::Logger logger,
    const MetricGatheringConfig& config, NetworkServiceOptions options = {});

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_NETWORK_SERVICE_H_
