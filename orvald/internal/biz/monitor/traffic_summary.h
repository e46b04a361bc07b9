#ifndef ORVALD_INTERNAL_BIZ_MONITOR_TRAFFIC_SUMMARY_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_TRAFFIC_SUMMARY_H_

// What the Monitor calls make of the traffic rows the network traffic service writes: today's
// traffic and the current speed. The rows hold running totals (bytes since the system
// started, summed over the interfaces), so both figures are differences between two rows.
//
//   absl::StatusOr<DailyTrafficBytes> today =
//       DailyTraffic(ctx, tsdb->GetDatabaseClient(), db->GetDatabaseClient(), absl::Now(),
//                    absl::LocalTimeZone());
//
// The queries run under `ctx`; a failure that came from its deadline or cancellation keeps
// that code (common::Annotate), every other failure is kUnknown. Both functions are as
// thread-safe as the clients they read.

#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "orvald/internal/data/client.h"

namespace orvald::monitor {

struct DailyTrafficBytes {
  uint64_t download = 0;
  uint64_t upload = 0;
};

// Today's traffic: the newest row of `memory` (network_traffic_records) less the base row of
// `file` (network_traffic_daily_records). The base is the newest file row earlier than the
// midnight that began `now`'s day in `zone`; when there is none, the oldest file row of all.
// Each figure is last - base, or last itself when that difference is negative (the totals
// fell since the base was taken: a restart, or an interface went away). Failures:
//   "get today's last record: <cause>"      the newest memory row (an empty table included)
//   "get yesterday's last record: <cause>"  the base query, other than not found
//   "get today's first record: <cause>"     the oldest file row (an empty table included)
absl::StatusOr<DailyTrafficBytes> DailyTraffic(const common::ContextPtr& ctx,
                                               data::Client* memory, data::Client* file,
                                               absl::Time now, absl::TimeZone zone);

struct SpeedBytesPerSecond {
  uint64_t down = 0;
  uint64_t up = 0;
};

// The speed between the two newest rows of `memory` (network_traffic_records): the
// difference of their totals over the seconds between their times, computed in doubles and
// truncated toward zero; a negative or undefined quotient is 0 and one beyond uint64_t is
// UINT64_MAX. With fewer than two rows (a daemon that has just started) no traffic is
// measured yet: 0 both ways. Fails only with "get lastest 2 record: <cause>" (spelled so;
// clients see this text).
absl::StatusOr<SpeedBytesPerSecond> NetworkSpeed(const common::ContextPtr& ctx,
                                                 data::Client* memory);

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_TRAFFIC_SUMMARY_H_
