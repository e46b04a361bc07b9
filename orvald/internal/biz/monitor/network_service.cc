/*
 * Moves network traffic totals from the monitor to the in-memory table, and from there to the file
 * table. The in-memory table is the only link between recording and persisting, so a persist can
 * copy only what an earlier record stored. Bootstrapping builds the service, runs both steps once
 * on the caller's thread, then hands the repeats and the clean-up to periodic tasks. Stopping
 * signals those tasks and waits for them.
 */
#include "orvald/internal/biz/monitor/network_service.h"

#include <limits>

#include "absl/strings/str_cat.h"
#include "common/context.h"

namespace orvald::monitor {
namespace {

using data::TrafficTable;

// Counters since boot fit easily in the signed columns; saturate rather than wrap if a
// counter ever does not.
int64_t Signed(uint64_t v) {
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  // A plain cast would turn the largest uint64_t into -1; here it becomes 2^63 - 1.
  return static_cast<int64_t>(v > kMax ? kMax : v);
}

}  // namespace

NetworkService::NetworkService(data::Database* tsdb, data::Database* db,
                               NetworkMonitor* nm, common::Logger logger, Options options)
    : tsdb(tsdb),
      db(db),
      nm(nm),
      log(logger.WithMessageKey("monitor-network-service")),
      options_(std::move(options)) {}

absl::StatusOr<common::Started<NetworkService>> BootstrapNetworkService(
    data::Database* tsdb, data::Database* db, NetworkMonitor* nm, common::Logger logger,
    const MetricGatheringConfig& config, NetworkService::Options options) {
  auto service = std::make_unique<NetworkService>(tsdb, db, nm, logger, std::move(options));
  // On failure the early return destroys the service, whose destructor stops whatever was started.
  if (absl::Status s = service->StartBackgroundJobs(config); !s.ok()) return s;
  // Moving the unique_ptr leaves the object where it is, so raw stays valid as long as the
  // returned service lives; the clean-up must run before that ends.
  NetworkService* raw = service.get();
  return common::Started<NetworkService>{std::move(service), [raw, logger] {
                                           logger.Info(
                                               "stopping monitor service background fetching");
                                           raw->StopBackgroundFetching();
                                         }};
}

absl::Status NetworkService::StartBackgroundJobs(const MetricGatheringConfig& config) {
  using common::PeriodicTask;
  // Record comes first because persisting reads the newest in-memory row; on an empty table it
  // would only log an error.
  RecordOnce();
  PersistOnce();
  std::lock_guard lock(jobs_mu_);
  jobs_.push_back(std::make_unique<PeriodicTask>(config.NetworkMetricsGatheringInterval,
                                                 [this] { RecordOnce(); }));
  jobs_.push_back(std::make_unique<PeriodicTask>(config.NetworkMetricPersistInterval,
                                                 [this] { PersistOnce(); }));
  // Clean-up has had no run above, so it asks for one at start.
  jobs_.push_back(std::make_unique<PeriodicTask>(options_.cleanup_interval,
                                                 [this] { CleanupOnce(); }, nullptr,
                                                 PeriodicTask::First::kAtStart));
  return absl::OkStatus();
}

void NetworkService::StopBackgroundFetching() {
  // The lock is held during the waits, so a job body must not take jobs_mu_ or the stop would
  // deadlock.
  std::lock_guard lock(jobs_mu_);
  // Every job's signal first, then the waits, so that one slow job does not hold back the
  // others' stop.
  for (auto& job : jobs_) job->RequestStop();
  for (auto& job : jobs_) job->Stop();
}

void NetworkService::RecordOnce() {
  // Reading empties the monitor's store, so a failed insert below is not retried; the next gather
  // brings fresh running totals.
  NetworkTraffic traffic = nm->GetNetworkTrafficInBytesInLastInterval();
  if (!traffic.found) return;
  // The point is stored before the insert, so the speed series continues when the database fails.
  downloadIRate.Store({Point{*traffic.time, static_cast<float>(traffic.bytes_recv)}});
  data::TrafficRecord row{.bytes_recv = Signed(traffic.bytes_recv),
                          .bytes_sent = Signed(traffic.bytes_sent),
                          .time = *traffic.time};
  if (absl::Status s = tsdb->GetDatabaseClient()->Insert(common::Context::Background(),
                                                        TrafficTable::kNetworkTrafficRecords, row);
      !s.ok()) {
    log.Error(absl::StrCat("save network traffic record: ", s.message()));
  }
}

void NetworkService::PersistOnce() {
  const common::ContextPtr ctx = common::Context::Background();
  // An empty table is also an error here. Nothing remembers the last row copied, so two runs
  // without a recording between them pass the same row on.
  absl::StatusOr<data::TrafficRecord> newest =
      tsdb->GetDatabaseClient()->Newest(ctx, TrafficTable::kNetworkTrafficRecords);
  if (!newest.ok()) {
    log.Error(absl::StrCat("get network traffic record: ", newest.status().message()));
    return;
  }
  if (absl::Status s = db->GetDatabaseClient()->Insert(
          ctx, TrafficTable::kNetworkTrafficDailyRecords, *newest);
      !s.ok()) {
    log.Error(absl::StrCat("save network traffic daily record: ", s.message()));
  }
}

void NetworkService::CleanupOnce() {
  // With the clock at 12:00 and 4 hours' retention, the cut-off is 08:00.
  const absl::Time cutoff = options_.clock() - options_.retention;
  absl::StatusOr<int64_t> deleted = tsdb->GetDatabaseClient()->DeleteBefore(
      common::Context::Background(), TrafficTable::kNetworkTrafficRecords, cutoff);
  if (!deleted.ok()) {
    log.Error(absl::StrCat("delete network traffic record: ", deleted.status().message()));
  }
}

}  // namespace orvald::monitor
