// The parsing layer: sensor text to sensor map. Kept apart from the event system calls so it
// builds and tests without them.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kelvix/hid/hid.h"

namespace kelvix::hid {
namespace {

struct SensorStat {
  std::string Name;
  float Value;
};

// A 32-bit float over the whole of `text`; false when it does not parse or is out of range.
bool ParseFloat32(std::string_view text, float* value) {
  // from_chars takes no leading "+", which the sensor text may carry.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// Readings of exactly -127 (the sensor's "no reading") and readings that show as 0.00 carry
// nothing. NaN passes.
bool Plausible(float value) {
  if (value == -127.0f || value == 0.0f) return false;
  return std::round(std::fabs(static_cast<double>(value)) * 100.0) != 0.0;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

SensorMap ParseSensorText(const std::string& unit, const char* text) {
  std::vector<SensorStat> stats;
  std::string_view rest = text != nullptr ? text : "";
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // A product name that holds ":" cannot be told from its value, so such a line is dropped.
    const std::vector<std::string_view> pieces = Split(line, ':');
    if (pieces.size() != 2) continue;
    float value;
    if (!ParseFloat32(pieces[1], &value) || !Plausible(value)) continue;
    stats.push_back({std::string(pieces[0]), std::fabs(value)});
  }

  SensorMap map;
  for (const SensorStat& stat : stats) {
    char value[512];
    std::snprintf(value, sizeof value, "%.2f %s", static_cast<double>(stat.Value), unit.c_str());
    map[stat.Name] = Sensor{"", std::string(value), "hid"};
  }
  return map;
}

}  // namespace kelvix::hid
