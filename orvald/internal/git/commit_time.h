#ifndef ORVALD_INTERNAL_GIT_COMMIT_TIME_H_
#define ORVALD_INTERNAL_GIT_COMMIT_TIME_H_

// The one time type of git's facts: an instant with the offset it was recorded in. A commit's
// calendar date is always taken in that offset (its own date), never in the daemon's zone.

#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"

namespace orvald::git {

struct CommitTime {
  absl::Time time;
  absl::TimeZone zone;  // fixed at the recorded offset

  // Year-month-day in the recorded offset: "2024-05-14".
  std::string Date() const;
};

// A time as %ci and %ai print it, whatever the user's log.date: "2024-05-14 10:12:33 +0200".
// Failure: `parsing time "<text>" as "2006-01-02 15:04:05 -0700": <reason>`.
absl::StatusOr<CommitTime> ParseCommitTime(absl::string_view text);

// `t` as year-month-day in `zone`, the form dates are passed to git in.
std::string DateArgument(absl::Time t, absl::TimeZone zone = absl::LocalTimeZone());

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_COMMIT_TIME_H_
