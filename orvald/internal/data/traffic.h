#ifndef ORVALD_INTERNAL_DATA_TRAFFIC_H_
#define ORVALD_INTERNAL_DATA_TRAFFIC_H_

// The rows of the two traffic tables, which both databases hold, and the not-found error of
// the queries on them. Both tables have the same columns: id (assigned by the database),
// bytes_recv, bytes_sent and time.

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"

namespace orvald::data {

// A row of network_traffic_records (`NetworkTrafficRecord`) or network_traffic_daily_records
// (`NetworkTrafficDailyRecord`).
struct TrafficRecord {
  int64_t id = 0;
  int64_t bytes_recv = 0;
  int64_t bytes_sent = 0;
  absl::Time time;
};

enum class TrafficTable {
  kNetworkTrafficRecords,       // label "network_traffic_record"
  kNetworkTrafficDailyRecords,  // label "network_traffic_daily_record"
};

// "network_traffic_records" / "network_traffic_daily_records".
absl::string_view TableName(TrafficTable table);
// "network_traffic_record" / "network_traffic_daily_record".
absl::string_view TableLabel(TrafficTable table);

// A query for one row that found none fails with code kNotFound and the text
// "data: <label> not found".
absl::Status NotFoundError(TrafficTable table);
bool IsNotFound(const absl::Status& status);

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_TRAFFIC_H_
