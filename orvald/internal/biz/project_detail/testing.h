#ifndef ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_TESTING_H_
#define ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_TESTING_H_

// Test-only: commit dates relative to now, for repositories whose facts depend on today.

#include <string>

#include "absl/time/civil_time.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace orvald::project_detail::testing {

// `t` as git reads a date, "2024-05-14 12:00:00 +0200", in `zone`.
inline std::string GitTime(absl::Time t, absl::TimeZone zone = absl::LocalTimeZone()) {
  return absl::FormatTime("%Y-%m-%d %H:%M:%S %z", t, zone);
}

// Noon of the local date `days` before today (0: today, perhaps still to come): a commit then
// stays on that local date whatever the time now. Keep commits off the first date of a
// window, which git reads as that date at the current time of day.
inline absl::Time NoonDaysAgo(int days) {
  const absl::TimeZone local = absl::LocalTimeZone();
  const absl::CivilDay day = absl::ToCivilDay(absl::Now(), local) - days;
  return absl::FromCivil(absl::CivilHour(day.year(), day.month(), day.day(), 12), local);
}

}  // namespace orvald::project_detail::testing

#endif  // ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_TESTING_H_
