/*
 * Picks the CPU's temperature out of named readings by walking a fixed rule table and averaging
 * whatever the first successful rule matches. Names compare case-sensitively, so "k10temp Tdie"
 * misses the "tdie" rule and is caught by the second.
 */
#include "orvald/internal/biz/monitor/cpu_sensors.h"

#include "absl/strings/match.h"
#include "absl/strings/string_view.h"

namespace orvald::monitor {
namespace {

struct Rule {
  bool (*matches)(absl::string_view name);
};

constexpr Rule kRules[] = {
    {[](absl::string_view n) { return absl::StrContains(n, "tdie"); }},
    {[](absl::string_view n) { return n == "k10temp Tdie" || n == "zenpower Tdie"; }},
    {[](absl::string_view n) { return n == "k10temp Tctl" || n == "zenpower Tctl"; }},
    {[](absl::string_view n) { return absl::StartsWith(n, "coretemp Package id "); }},
    {[](absl::string_view n) { return absl::StartsWith(n, "cpu_thermal"); }},
};

}  // namespace

std::optional<CpuTemperature> CpuTemperatureOf(const std::map<std::string, double>& readings) {
  for (const Rule& rule : kRules) {
    CpuTemperature found;
    double sum = 0;
    for (const auto& [name, celsius] : readings) {
      if (!rule.matches(name)) continue;
      sum += celsius;
      found.sensors.push_back(name);
    }
    // A rule without a match hands over to the next, which also keeps the count below above zero.
    // Packages at 40 and 50 give 90 / 2 = 45.
    if (found.sensors.empty()) continue;
    found.celsius = sum / static_cast<double>(found.sensors.size());
    return found;
  }
  return std::nullopt;
}

}  // namespace orvald::monitor
