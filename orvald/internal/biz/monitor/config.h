#ifndef ORVALD_INTERNAL_BIZ_MONITOR_CONFIG_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_CONFIG_H_

// The timing handed to the gatherers. The wiring step fixes both intervals (500 ms and 60 s);
// tests pass shorter ones.

#include "absl/time/time.h"

namespace orvald::monitor {

struct MetricGatheringConfig {
  // Period of the CPU and network gathering tasks and of the traffic service's recording.
  absl::Duration NetworkMetricsGatheringInterval = absl::Milliseconds(500);
  // Period of the traffic service's copy of the newest record into the file database.
  absl::Duration NetworkMetricPersistInterval = absl::Seconds(60);
};

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_CONFIG_H_
