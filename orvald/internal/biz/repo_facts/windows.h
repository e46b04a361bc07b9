#ifndef ORVALD_INTERNAL_BIZ_REPO_FACTS_WINDOWS_H_
#define ORVALD_INTERNAL_BIZ_REPO_FACTS_WINDOWS_H_

// The time windows the insight services count commits in, and the counting itself. A window
// starts at a time S and shows what `git log --since=S` shows (see git::Commit::reach).
//
// Three ways of saying "N days ago", each with its own meaning:
//   SameTimeDaysAgo   the local date N days before, at the present time of day: what git makes
//                     of a bare date ("--since=2024-05-14"); the windows of counts
//   SecondsDaysAgo    N x 24 hours before: what git makes of "N days ago"
//   StartOfDayAgo     the local date N days before, at midnight: the first entry of a day series
//                     covers that whole day

#include <cstdint>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "orvald/internal/biz/repo_facts/facts.h"

namespace orvald::repo_facts {

inline absl::Time SameTimeDaysAgo(absl::Time now, int days, absl::TimeZone local) {
  const absl::CivilSecond c = absl::ToCivilSecond(now, local);
  return absl::FromCivil(
      absl::CivilSecond(c.year(), c.month(), c.day() - days, c.hour(), c.minute(), c.second()),
      local);
}

inline absl::Time SecondsDaysAgo(absl::Time now, int days) {
  return now - absl::Hours(24) * days;
}

inline absl::Time StartOfDayAgo(absl::Time now, int days, absl::TimeZone local) {
  return absl::FromCivil(absl::ToCivilDay(now, local) - days, local);
}

// fn(commit) for each of the user's commits that the window from `since` shows, newest first.
// REQUIRES: `since` within kRecentDays of the day the facts were read on.
template <typename Fn>
void ForEachSince(const HistoryFacts& f, absl::Time since, Fn fn) {
  for (const UserCommit& c : f.recent) {
    if (c.reach >= since) fn(c);
  }
}

inline uint64_t CountSince(const HistoryFacts& f, absl::Time since) {
  uint64_t n = 0;
  ForEachSince(f, since, [&](const UserCommit&) { ++n; });
  return n;
}

}  // namespace orvald::repo_facts

#endif  // ORVALD_INTERNAL_BIZ_REPO_FACTS_WINDOWS_H_
