#ifndef ORVALD_INTERNAL_BIZ_MONITOR_BATTERY_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_BATTERY_H_

// The battery's health, as two macOS tools report it:
//
//   system_profiler SPPowerDataType                        "Cycle Count: 123",
//                                                          "Maximum Capacity: 89%",
//                                                          "Battery Information:"
//   sh -c "ioreg -rn AppleSmartBattery | grep -i capacity"  "\"DesignCapacity\" = 6075",
//                                                          "\"AppleRawMaxCapacity\" = 5386"
//
// We rely only on the exit statuses and on the lines that contain those names; everything
// else the tools print is ignored. Both tools run to their end on every call (nothing is
// cached, no deadline applies). Where system_profiler is not found, as on Linux, the kernel's
// power-supply class (platform/power) answers instead. Thread-safe: every call works on its
// own.

#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "platform/power/power.h"

namespace orvald::monitor {

struct BatteryHealth {
  bool battery_detected = false;
  uint64_t health_in_percent = 0;  // "Maximum Capacity", truncated toward zero
  uint64_t initial_capacity_in_mah = 0;
  uint64_t current_capacity_in_mah = 0;
  uint64_t cycle_count = 0;
};

// Runs both tools and reads their lines (the two parsers below). Failures: the process
// runner's error unchanged ("exit status 1" when grep matched nothing, "timed out after 30s"
// for either tool, "daemon stopping", ...), a parser's error unchanged, and
// "battery not detected" when system_profiler reports no battery (ioreg is then not run).
// Values the tools do not report stay 0.
//
// Where system_profiler is not found, `supplies` answers: its first present battery, with
// health = full / design x 100 truncated (0 when the design capacity is unknown), the design
// capacity as the initial one, the full capacity as the current one, and the cycle count.
// No battery there: "battery not detected"; a value that does not parse: its error unchanged.
absl::StatusOr<BatteryHealth> ReadBatteryHealth(const platform::power::PowerSupplies& supplies);

// The charge level in percent, from `supplies`' first present battery. Where the kernel gives
// none (no battery, or a battery without "capacity"): "battery level is not supported on this
// platform", as where there is no source at all.
absl::StatusOr<double> ReadBatteryLevel(const platform::power::PowerSupplies& supplies);

// What system_profiler's output says. In each line (a later line overwrites an earlier
// value), the value is the text between the line's first ":" and the next ":" (or the end),
// trimmed:
//   "Cycle Count"          a decimal integer
//   "Maximum Capacity"     a number, once every "%" is removed
//   "Battery Information"  a battery is present
// A matching line without ":" carries no value and is skipped. A value that does not parse
// fails the whole reading: `parse cycle count "<text>": not a decimal integer`,
// `parse maximum capacity "<text>": not a number`.
struct PowerData {
  bool battery_present = false;
  double maximum_capacity = 0;  // percent
  int64_t cycle_count = 0;
};
absl::StatusOr<PowerData> ParsePowerData(absl::string_view output);

// What the capacity lines of ioreg say. Lines that contain "BatteryData" or "FedDetails" are
// skipped (they nest other records' figures); in the others the value is the text between
// the line's first "=" and the next "=" (or the end), trimmed, a decimal integer:
//   "DesignCapacity"       the initial capacity
//   "AppleRawMaxCapacity"  the current capacity
// A matching line without "=" is skipped. A value that does not parse fails the whole
// reading: `parse design capacity "<text>": not a decimal integer`,
// `parse raw max capacity "<text>": not a decimal integer`.
struct BatteryCapacity {
  int64_t initial_mah = 0;
  int64_t current_mah = 0;
};
absl::StatusOr<BatteryCapacity> ParseBatteryCapacity(absl::string_view output);

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_BATTERY_H_
