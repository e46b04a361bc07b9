#ifndef ORVALD_INTERNAL_BIZ_MONITOR_SENSORS_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_SENSORS_H_

// Sensors runs the sensor tool kelvix every 2 s ("kelvix temp -ojson"), keeps the latest
// reading of every sensor it reports, and answers the CPU temperature from the sensors that
// cpu_sensors.h picks. Readings are never removed, so a sensor that stops appearing keeps its
// last value. Thread-safe.
//
// The tool is looked for beside the daemon's own executable (its path as the system reported
// it at start), else run as "./kelvix" from the working folder. A run still going after
// SensorsOptions::run_limit is killed and counts as a failed run.
//
// kelvixPath, fetchDataFromExeckelvix and the members store, rwlock and gatheringLogger keep
// the daemon's own names; everything else is Google style.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/cleanup.h"
#include "common/logger.h"
#include "orvald/internal/biz/monitor/cpu_sensors.h"
#include "nlohmann/json.hpp"
#include "orvald/internal/biz/monitor/gathering.h"

namespace orvald::monitor {

// platform::host::ExecutablePath() as it was when first asked; main asks once at start.
const std::string& ExecutablePathAtStart();

struct SensorsOptions {
  absl::Duration interval = absl::Seconds(2);
  // A run of the tool that takes longer is killed, reaped and logged as a failed run.
  absl::Duration run_limit = absl::Seconds(10);
  // The daemon's own executable; tests point it elsewhere.
  std::string executable = ExecutablePathAtStart();
};

class Sensors {
 public:
  explicit Sensors(common::Logger logger, SensorsOptions options = {});
  ~Sensors() { StopGathering(); }

  // Starts the gathering task: one run of the tool per interval, the first one interval
  // from now; a tick that comes due during a run is held and acted on as soon as the run ends
  // (at most one). Always succeeds.
  absl::Status StartGathering();

  // Closes the stop signal and waits for the task (and a run in progress). Idempotent.
  void StopGathering();

  // One tick: runs the tool and stores what it reports. A failed run is logged as "fetch data
  // from kelvix<cause>" and stores nothing; a value that does not start with a number as
  // "parse temperature<cause>" (no separator, as written: "parse temperatureinvalid number
  // \"abc\""), a sensor without a value text as "parse temperature: sensor \"<name>\" has no
  // value text"; either keeps that sensor's old reading. All under
  // "metric-sensors-gathering", at error level. The tool runs without the lock held; a run's
  // readings are stored together, so a reader sees all of them or none.
  void Gather();

  // The CPU's temperature among the stored readings (CpuTemperatureOf) and the sensors it
  // came from; "no temperature values found" when no rule finds one.
  absl::StatusOr<CpuTemperature> GetCPUTemperature();

  // The tool beside the executable when it exists there, else "./kelvix". Fails with "cannot
  // find executable path" when the executable's path is unknown.
  absl::StatusOr<std::string> kelvixPath() const;

  // Runs the tool and decodes its output (standard output and error together) as one JSON
  // object. Failures: "kelvix path: <cause>", "kelvix exec: <cause>", "kelvix json: <cause>".
  absl::StatusOr<nlohmann::json> fetchDataFromExeckelvix();

 private:
  std::map<std::string, double> store;  // guarded by rwlock
  std::shared_mutex rwlock;
  GatheringTask gathering_;
  const common::Logger gatheringLogger;
  const SensorsOptions options_;
};

namespace internal {

// The tool's output (standard output and error together) decoded as one JSON object.
// Failure: "kelvix json: <reason>".
absl::StatusOr<nlohmann::json> DecodeKelvixOutput(absl::string_view output);

// The reading of every sensor of a decoded output, in its order, each the number its value
// text starts with. A sensor without a usable value is logged on `log` at error level (the
// texts of Sensors::Gather) and left out.
std::vector<std::pair<std::string, double>> SensorReadings(const nlohmann::json& data,
                                                           const common::Logger& log);

}  // namespace internal

// Builds the store; it cannot fail.
std::unique_ptr<Sensors> NewSensors(common::Logger logger, SensorsOptions options = {});

// NewSensors, then StartGathering. The clean-up stops the gathering.
absl::StatusOr<common::Started<Sensors>> BootstrapSensors(common::Logger logger,
                                                          SensorsOptions options = {});

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_SENSORS_H_
