/*
 * Maps each traffic table to its name and its singular label, and builds and recognizes the error
 * for a missing row.
 */
#include "orvald/internal/data/traffic.h"

#include "absl/strings/str_cat.h"

namespace orvald::data {

absl::string_view TableName(TrafficTable table) {
  switch (table) {
    case TrafficTable::kNetworkTrafficRecords:
      return "network_traffic_records";
    case TrafficTable::kNetworkTrafficDailyRecords:
      return "network_traffic_daily_records";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

absl::string_view TableLabel(TrafficTable table) {
  switch (table) {
    case TrafficTable::kNetworkTrafficRecords:
      return "network_traffic_record";
    case TrafficTable::kNetworkTrafficDailyRecords:
      return "network_traffic_daily_record";
  }
  return "";
}

absl::Status NotFoundError(TrafficTable table) {
  return absl::NotFoundError(absl::StrCat("data: ", TableLabel(table), " not found"));
}

// Looks at the code alone, so a kNotFound status with any other text matches too.
bool IsNotFound(const absl::Status& status) { return status.code() == absl::StatusCode::kNotFound; }

}  // namespace orvald::data
