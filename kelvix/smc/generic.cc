/*
 * Reads float sensors from the SMC and keeps the believable ones. getGeneric opens one connection,
 * expands each catalogue row into one key or ten, and passes every key with its description to
 * addGeneric, which reads it, asks Plausible and stores the formatted text. A key that cannot be
 * read is skipped without a message, so failure to open is the one error a caller sees.
 */
#include "kelvix/smc/generic.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"

namespace kelvix::smc {

absl::StatusOr<smcio::io_connect_t> OpenSmc() {
  smcio::io_connect_t connection = 0;
  const int result = smcio::SMCOpen("AppleSMC", &connection);
  if (result != 0) {
    return absl::UnavailableError(absl::StrCat("Unable to open Apple SMC; return code ", result));
  }
  return connection;
}

bool Plausible(const smcio::Float32Reading& reading) {
  if (!reading.error.ok()) return false;
  // 0.004 times 100 rounds to 0 and is rejected; 0.006 rounds to 1 and passes, as does -0.25,
  // since the sign plays no part in the rounding test.
  float v = reading.value;
  // NaN compares unequal to everything, so it passes every test below.
  return v != -127.0f && v != 0.0f && std::round(static_cast<double>(v) * 100.0) != 0.0;
}

void addGeneric(SensorMap& map, smcio::io_connect_t connection, const std::string& key,
                const std::string& description, absl::string_view unit) {
  smcio::Float32Reading reading = smcio::getKeyFloat32(connection, key);
  // Returning before the map is touched lets an implausible later row leave an earlier row's entry
  // in place.
  if (!Plausible(reading)) return;
  char number[64];
  std::snprintf(number, sizeof(number), "%.1f",
                std::fabs(static_cast<double>(reading.value)));
  map[description] = Sensor{key, std::string(number) + " " + std::string(unit), reading.type};
}

namespace {

// `pattern` with its first "%" replaced by `replacement`.
std::string ReplaceFirstPercent(const char* pattern, int replacement) {
  const absl::string_view text = pattern;
  const size_t at = text.find('%');
  if (at == absl::string_view::npos) return std::string(text);
  // The number may have two digits, so the text is rebuilt around it: "x%y" with 10 gives "x10y".
  return absl::StrCat(text.substr(0, at), replacement, text.substr(at + 1));
}

}  // namespace

absl::StatusOr<SensorMap> getGeneric(absl::string_view /*group*/, absl::string_view unit,
                                     std::span<const CatalogueRow> catalogue) {
  const absl::StatusOr<smcio::io_connect_t> opened = OpenSmc();
  if (!opened.ok()) return opened.status();
  const smcio::io_connect_t connection = *opened;
  SensorMap map;
  for (const CatalogueRow& row : catalogue) {
    if (std::string_view(row.key).find('%') == std::string_view::npos) {
      addGeneric(map, connection, row.key, row.description, unit);
      continue;
    }
    // For the key "TA%P", j = 0 reads "TA0P" under a name ending in 1. Keys get a single digit and
    // keep their length, while names run up to 10.
    for (int j = 0; j <= 9; ++j) {
      addGeneric(map, connection, ReplaceFirstPercent(row.key, j),
                 ReplaceFirstPercent(row.description, j + 1), unit);
    }
  }
  smcio::SMCClose(connection);
  return map;
}

}  // namespace kelvix::smc
