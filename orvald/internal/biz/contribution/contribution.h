#ifndef ORVALD_INTERNAL_BIZ_CONTRIBUTION_CONTRIBUTION_H_
#define ORVALD_INTERNAL_BIZ_CONTRIBUTION_CONTRIBUTION_H_

// The user's commits over all their repositories: how many in the last year, how many in the
// last week, and the day of the last year with the most. The repositories are those discovery
// finds under the home folder (git/discovery.h); in each, the user is whoever its
// configuration names in user.email. A repository without that address, or whose log cannot
// be read, counts nothing and is logged; it never fails a lookup.
//
// Each figure is kept for 30 seconds after it was computed, whatever happens on disk
// meanwhile; the three expire independently. Two callers that miss at once share one
// computation. The best day's date and count are stored and read as one value, so a reader
// never pairs the count of one computation with the date of another. The repositories' commits
// come from their kept facts (repo_facts::RepoFactsService), read again only when a
// repository changed; the repositories are gone through side by side on a bounded pool.
//
// Thread-safe: any number of calls may run at once. A lookup, once started, runs to its end.
//
// Failures of all three lookups (exact texts, <cause> is the cause's message):
//   "get home directory: <cause>"          (the cause itself begins "get home directory: ")
//   "discovery git repositories: <cause>"
//
// getOneYearAgo, getOneWeekAgo and the fields of BestDayContributions keep the names the rest
// of the system uses for them; everything else is Google style.

#include <cstdint>
#include <functional>
#include <string>

#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/expiring_lru_cache.h"
#include "common/keyed_mutex.h"
#include "common/logger.h"
#include "orvald/internal/biz/repo_facts/service.h"

namespace orvald::contribution {

struct BestDayContributions {
  std::string Day;  // year-month-day; empty when there are no commits
  int64_t Commits = 0;
  bool operator==(const BestDayContributions&) const = default;
};

// The start of the yearly window: the calendar date of `now` in `zone` moved back one year,
// then one more day, at the same time of day (2024-03-01 gives 2023-02-28; an overflowing
// date rolls over as a calendar does, so 2024-02-29 gives 2023-02-28 too).
absl::Time getOneYearAgo(absl::Time now, absl::TimeZone zone);

// The start of the weekly window: seven calendar days before `now` in `zone`.
absl::Time getOneWeekAgo(absl::Time now, absl::TimeZone zone);

class ContributionService {
 public:
  using Clock = std::function<absl::Time()>;

  static constexpr size_t kCacheSize = 10;
  static constexpr absl::Duration kCacheTTL = absl::Seconds(30);

  // `logger` is the base logger; the service logs with the pair module=biz/contribution.
  // `facts` must outlive the service. `clock` is "now" for both the windows and the cache's
  // expiry (tests pass a fake one).
  ContributionService(const common::Logger& logger, repo_facts::RepoFactsService* facts,
                      Clock clock = [] { return absl::Now(); });

  ContributionService(const ContributionService&) = delete;
  ContributionService& operator=(const ContributionService&) = delete;

  // The user's commits since one year (and a day) ago, over every repository.
  absl::StatusOr<int64_t> GetTotalContributionsThisYear();

  // The user's commits since seven days ago, over every repository.
  absl::StatusOr<int64_t> GetContributionsThisWeek();

  // The date of the yearly window with the most commits, counted by each commit's own
  // calendar date (in the offset it was recorded with, not the local one), over every
  // repository. Of several dates with the same most commits, the earliest. A repository whose
  // dates cannot be read is logged at error level ("statistic contributions by user: <cause>")
  // and contributes no days.
  absl::StatusOr<BestDayContributions> GetBestDayContributions();

 private:
  // What one key holds. Only "best_day" has a date.
  struct Figure {
    int64_t count = 0;
    std::string day;
  };

  // The yearly or weekly count under `key`, counted from `start` when not cached.
  absl::StatusOr<int64_t> CountSince(const std::string& key, absl::Time start);

  const common::Logger log_;  // module=biz/contribution
  repo_facts::RepoFactsService* const facts_;
  const Clock clock_;
  common::ExpiringLruCache<std::string, Figure> lru_;
  common::KeyedMutex computing_;  // one computation per key at a time
};

}  // namespace orvald::contribution

#endif  // ORVALD_INTERNAL_BIZ_CONTRIBUTION_CONTRIBUTION_H_
