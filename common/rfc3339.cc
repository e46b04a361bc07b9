/*
 * Both functions pass their clock pattern to Format, which appends the zone.
 */
#include "common/rfc3339.h"

#include "absl/strings/str_cat.h"

namespace common {
namespace {

std::string Format(absl::Time t, absl::TimeZone zone, const char* clock) {
  std::string out = absl::FormatTime(clock, t, zone);
  // The offset is the one in force at `t`, so a zone with summer time can give "Z" in winter and
  // "+01:00" in summer.
  if (zone.At(t).offset == 0) return absl::StrCat(out, "Z");
  return absl::StrCat(out, absl::FormatTime("%Ez", t, zone));
}

}  // namespace

std::string FormatRfc3339Nano(absl::Time t, absl::TimeZone zone) {
  return Format(t, zone, "%Y-%m-%dT%H:%M:%E*S");
}

std::string FormatRfc3339(absl::Time t, absl::TimeZone zone) {
  return Format(t, zone, "%Y-%m-%dT%H:%M:%S");
}

}  // namespace common
