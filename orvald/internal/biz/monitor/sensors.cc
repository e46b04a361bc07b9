#include "orvald/internal/biz/monitor/sensors.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "common/path.h"
#include "common/process.h"
#include "common/quote.h"
#include "common/status.h"
#include "platform/host/executable.h"

namespace orvald::monitor {
namespace {

constexpr char kTool[] = "kelvix";
// Relative but with a slash, so RunProcess takes it as a path from the working folder rather
// than looking the name up on PATH.
constexpr char kToolInWorkingFolder[] = "./kelvix";

// The number a sensor's value text starts with: the text up to its first blank ("45.2 °C").
absl::StatusOr<double> ParseTemperature(absl::string_view text) {
  const absl::string_view number = text.substr(0, text.find(' '));
  double value;
  if (!absl::SimpleAtod(number, &value)) {
    return common::Error(absl::StrCat("invalid number ", common::Quote(number)));
  }
  return value;
}

}  // namespace

const std::string& ExecutablePathAtStart() {
  static const std::string path = platform::host::ExecutablePath();
  return path;
}

Sensors::Sensors(common::Logger logger, SensorsOptions options)
    : gatheringLogger(logger.WithMessageKey("metric-sensors-gathering")),
      options_(std::move(options)) {}

namespace internal {

absl::StatusOr<nlohmann::json> DecodeKelvixOutput(absl::string_view output) {
  nlohmann::json data;
  try {
    data = nlohmann::json::parse(output.begin(), output.end());
  } catch (const nlohmann::json::exception& e) {
    // what() leads with the library's "[json.exception.parse_error.101] " tag; the rest says
    // where and why.
    absl::string_view why = e.what();
    if (const size_t end = why.find("] "); end != absl::string_view::npos) {
      why.remove_prefix(end + 2);
    }
    return common::Error(absl::StrCat("kelvix json: ", why));
  }
  if (!data.is_object()) {
    return common::Error(absl::StrCat("kelvix json: expected an object, got ", data.type_name()));
  }
  return data;
}

std::vector<std::pair<std::string, double>> SensorReadings(const nlohmann::json& data,
                                                           const common::Logger& log) {
  std::vector<std::pair<std::string, double>> readings;
  for (const auto& [name, sensor] : data.items()) {
    const auto value = sensor.find("value");  // end() for a sensor that is no object
    if (value == sensor.end() || !value->is_string()) {
      log.Error(
          absl::StrCat("parse temperature: sensor ", common::Quote(name), " has no value text"));
      continue;
    }
    absl::StatusOr<double> temperature = ParseTemperature(value->get_ref<const std::string&>());
    if (!temperature.ok()) {
      log.Error(absl::StrCat("parse temperature", temperature.status().message()));
      continue;
    }
    readings.emplace_back(name, *temperature);
  }
  return readings;
}

}  // namespace internal

std::unique_ptr<Sensors> NewSensors(common::Logger logger, SensorsOptions options) {
  return std::make_unique<Sensors>(std::move(logger), std::move(options));
}

absl::StatusOr<common::Started<Sensors>> BootstrapSensors(common::Logger logger,
                                                          SensorsOptions options) {
  std::unique_ptr<Sensors> sensors = NewSensors(std::move(logger), std::move(options));
  if (absl::Status s = sensors->StartGathering(); !s.ok()) return s;
  Sensors* started = sensors.get();
  return common::Started<Sensors>{std::move(sensors), [started] { started->StopGathering(); }};
}

absl::Status Sensors::StartGathering() {
  // Nothing is logged at the stop: the task's end says nothing a caller needs.
  gathering_.Start(options_.interval, [this] { Gather(); }, nullptr);
  return absl::OkStatus();
}

void Sensors::StopGathering() { gathering_.Stop(); }

absl::StatusOr<std::string> Sensors::kelvixPath() const {
  const std::string& exe = options_.executable;
  if (exe.empty()) return common::Error("cannot find executable path");
  const size_t slash = exe.rfind('/');
  const std::string candidate =
      common::JoinPath(slash == std::string::npos ? "." : exe.substr(0, slash + 1), kTool);
  // A candidate without a slash lies in the working folder, which is the fallback anyway (and
  // as a bare name it would be looked up on PATH).
  struct stat st;
  if (absl::StrContains(candidate, '/') && stat(candidate.c_str(), &st) == 0) return candidate;
  return std::string(kToolInWorkingFolder);
}

absl::StatusOr<nlohmann::json> Sensors::fetchDataFromExeckelvix() {
  absl::StatusOr<std::string> path = kelvixPath();
  if (!path.ok()) return common::Annotate("kelvix path", path.status());
  const common::ProcessResult run = common::RunProcess(
      {*path, "temp", "-ojson"}, {.combine_stderr = true, .timeout = options_.run_limit});
  if (!run.status.ok()) return common::Annotate("kelvix exec", run.status);
  return internal::DecodeKelvixOutput(run.output);
}

void Sensors::Gather() {
  absl::StatusOr<nlohmann::json> data = fetchDataFromExeckelvix();
  if (!data.ok()) {
    gatheringLogger.Error(absl::StrCat("fetch data from kelvix", data.status().message()));
    return;
  }
  // Parsed before the lock is taken, so readers wait only for the few stores below and never
  // see part of a run applied.
  std::vector<std::pair<std::string, double>> readings =
      internal::SensorReadings(*data, gatheringLogger);
  std::unique_lock lock(rwlock);
  for (auto& [name, temperature] : readings) store[std::move(name)] = temperature;
}

absl::StatusOr<CpuTemperature> Sensors::GetCPUTemperature() {
  std::shared_lock lock(rwlock);
  std::optional<CpuTemperature> cpu = CpuTemperatureOf(store);
  if (!cpu) return common::Error("no temperature values found");
  return *std::move(cpu);
}

}  // namespace orvald::monitor
