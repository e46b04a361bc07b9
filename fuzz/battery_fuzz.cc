// The battery tools' output: the same text read as system_profiler's and as ioreg's, and a
// maximum capacity turned into the whole percent the daemon reports.

#include <cstddef>
#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/truncate.h"
#include "orvald/internal/biz/monitor/battery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  const absl::StatusOr<orvald::monitor::PowerData> power = orvald::monitor::ParsePowerData(text);
  if (power.ok()) (void)common::TruncateToUint64(power->maximum_capacity);
  (void)orvald::monitor::ParseBatteryCapacity(text);
  return 0;
}
