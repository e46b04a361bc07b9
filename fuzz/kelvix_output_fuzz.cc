// What the daemon reads from "kelvix temp -ojson": the JSON object, then each sensor's value
// text.

#include <cstddef>
#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/logger.h"
#include "nlohmann/json.hpp"
#include "orvald/internal/biz/monitor/sensors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace internal = orvald::monitor::internal;
  const absl::StatusOr<nlohmann::json> output =
      internal::DecodeKelvixOutput(absl::string_view(reinterpret_cast<const char*>(data), size));
  if (output.ok()) {
    (void)internal::SensorReadings(*output, common::Logger::Plain([](absl::string_view) {}));
  }
  return 0;
}
