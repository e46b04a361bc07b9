/*
 * Reads a battery's health by running system_profiler and then an ioreg pipeline, or from the
 * kernel's power supplies where system_profiler is not found. ReadBatteryHealth runs the tools in
 * that order, hands each output to its parser and merges the two results into one BatteryHealth;
 * the first failing step ends the call with its error. Both parsers pick lines by the names they
 * contain and cut the value out with ValueAfter. ReadBatteryLevel asks the power supplies alone
 * and runs no tool.
 */
#include "orvald/internal/biz/monitor/battery.h"

#include <optional>
#include <string>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "absl/time/time.h"
#include "common/process.h"
#include "common/status.h"
#include "common/truncate.h"

namespace orvald::monitor {
namespace {

// Each tool answers in well under a second; one that hangs must not hold the call.
constexpr absl::Duration kToolTimeout = absl::Seconds(30);

// A fixed text: the pipeline is ours, nothing of the caller's reaches the shell.
constexpr char kIoregCommand[] = "ioreg -rn AppleSmartBattery | grep -i capacity";

// The text between the first `sep` of `line` and the next one (or the end), trimmed;
// nothing when `line` has no `sep`.
std::optional<absl::string_view> ValueAfter(absl::string_view line, char sep) {
  const size_t start = line.find(sep);
  if (start == absl::string_view::npos) return std::nullopt;
  absl::string_view rest = line.substr(start + 1);
  // When no second separator follows, find gives npos and substr takes the whole rest: "Cycle
  // Count: 123" gives "123", and "Cycle Count: 12 :later" gives "12".
  return absl::StripAsciiWhitespace(rest.substr(0, rest.find(sep)));
}

absl::Status ParseInteger(absl::string_view what, absl::string_view text, int64_t* out) {
  // SimpleAtoi takes the whole text or fails, so "1.5", "60x" and an empty text are refused, not
  // read up to the first bad character.
  if (absl::SimpleAtoi(text, out)) return absl::OkStatus();
  return common::Error(absl::StrFormat("parse %s \"%s\": not a decimal integer", what, text));
}

// The process runner's words for a program it cannot find on the PATH.
constexpr char kProfilerNotFound[] =
    "exec: \"system_profiler\": executable file not found";

absl::StatusOr<BatteryHealth> KernelBatteryHealth(const platform::power::PowerSupplies& supplies) {
  absl::StatusOr<std::optional<platform::power::Battery>> battery = supplies.FirstBattery();
  if (!battery.ok()) return battery.status();
  if (!battery->has_value()) return common::Error("battery not detected");
  const platform::power::Battery& b = **battery;
  // Multiplying by 100 before dividing keeps the percentage: 4270 of 5000 mAh is 427000 / 5000 =
  // 85.4, stored as 85. The test on design_mah prevents a division by zero.
  return BatteryHealth{
      .battery_detected = true,
      .health_in_percent =
          b.design_mah > 0 ? static_cast<uint64_t>(b.full_mah * 100 / b.design_mah) : 0,
      .initial_capacity_in_mah = static_cast<uint64_t>(b.design_mah),
      .current_capacity_in_mah = static_cast<uint64_t>(b.full_mah),
      .cycle_count = static_cast<uint64_t>(b.cycle_count),
  };
}

}  // namespace

absl::StatusOr<PowerData> ParsePowerData(absl::string_view output) {
  PowerData data;
  for (absl::string_view line : absl::StrSplit(output, '\n')) {
    if (absl::StrContains(line, "Cycle Count")) {
      if (std::optional<absl::string_view> value = ValueAfter(line, ':')) {
        if (absl::Status s = ParseInteger("cycle count", *value, &data.cycle_count); !s.ok()) {
          return s;
        }
      }
    }
    if (absl::StrContains(line, "Maximum Capacity")) {
      if (std::optional<absl::string_view> value = ValueAfter(line, ':')) {
        // With the percent signs gone, blanks that stood beside them may be at the ends, hence the
        // second trim: "high %" becomes "high " and is then quoted as "high" in the error.
        const std::string number(
            absl::StripAsciiWhitespace(absl::StrReplaceAll(*value, {{"%", ""}})));
        if (!absl::SimpleAtod(number, &data.maximum_capacity)) {
          return common::Error(
              absl::StrFormat("parse maximum capacity \"%s\": not a number", number));
        }
      }
    }
    if (absl::StrContains(line, "Battery Information")) data.battery_present = true;
  }
  return data;
}

absl::StatusOr<BatteryCapacity> ParseBatteryCapacity(absl::string_view output) {
  BatteryCapacity capacity;
  for (absl::string_view line : absl::StrSplit(output, '\n')) {
    // A line such as "BatteryData" = {"DesignCapacity"=6075,...} also contains a wanted name, but
    // the text between its first two equals signs is {"DesignCapacity", which is no integer and
    // would fail the whole reading.
    if (absl::StrContains(line, "BatteryData") || absl::StrContains(line, "FedDetails")) {
      continue;
    }
    const std::optional<absl::string_view> value = ValueAfter(line, '=');
    if (!value) continue;
    if (absl::StrContains(line, "DesignCapacity")) {
      if (absl::Status s = ParseInteger("design capacity", *value, &capacity.initial_mah);
          !s.ok()) {
        return s;
      }
    }
    if (absl::StrContains(line, "AppleRawMaxCapacity")) {
      if (absl::Status s = ParseInteger("raw max capacity", *value, &capacity.current_mah);
          !s.ok()) {
        return s;
      }
    }
  }
  return capacity;
}

absl::StatusOr<BatteryHealth> ReadBatteryHealth(const platform::power::PowerSupplies& supplies) {
  const common::ProcessResult profiler =
      common::RunProcess({"system_profiler", "SPPowerDataType"}, {.timeout = kToolTimeout});
  // This test has to come before the general status check, which would otherwise return the
  // missing program as an error and never reach the kernel. A timeout or a non-zero exit does not
  // fall back.
  if (absl::StartsWith(profiler.status.message(), kProfilerNotFound)) {
    return KernelBatteryHealth(supplies);
  }
  if (!profiler.status.ok()) return profiler.status;
  absl::StatusOr<PowerData> power = ParsePowerData(profiler.output);
  if (!power.ok()) return power.status();
  if (!power->battery_present) return common::Error("battery not detected");

  // grep ends with status 1 when no line matched; that counts as a failure like any other.
  const common::ProcessResult ioreg =
      common::RunProcess({"sh", "-c", kIoregCommand}, {.timeout = kToolTimeout});
  // sh passes on the status of the pipeline's last command, grep.
  if (!ioreg.status.ok()) return ioreg.status;
  absl::StatusOr<BatteryCapacity> capacity = ParseBatteryCapacity(ioreg.output);
  if (!capacity.ok()) return capacity.status();

  // The wire's fields are unsigned; a negative figure (which the tools never print) keeps its
  // two's complement bits rather than being refused.
  return BatteryHealth{
      .battery_detected = true,
      .health_in_percent = common::TruncateToUint64(power->maximum_capacity),
      .initial_capacity_in_mah = static_cast<uint64_t>(capacity->initial_mah),
      .current_capacity_in_mah = static_cast<uint64_t>(capacity->current_mah),
      .cycle_count = static_cast<uint64_t>(power->cycle_count),
  };
}

absl::StatusOr<double> ReadBatteryLevel(const platform::power::PowerSupplies& supplies) {
  absl::StatusOr<std::optional<platform::power::Battery>> battery = supplies.FirstBattery();
  if (!battery.ok()) return battery.status();
  // The reading has two optional layers, the battery and its level; both are tested here because
  // the return below dereferences both without a check.
  if (!battery->has_value() || !(*battery)->level_percent.has_value()) {
    return common::Error("battery level is not supported on this platform");
  }
  return static_cast<double>(*(*battery)->level_percent);
}

}  // namespace orvald::monitor
