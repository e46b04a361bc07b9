/*
 * Answers three lookups about the user's commits by one route: look in the cache, take the key's
 * lock, look again, then list the repositories, read their histories in parallel and store the
 * merged figure. Each task writes only its own slot of a vector sized beforehand, and merging
 * starts after the parallel loop, so the counts need no lock. An error in finding the home folder
 * or the repositories returns before anything is stored, so the next call tries again. A single
 * unreadable repository merely adds nothing, and the resulting figure is cached as usual.
 */
#include "orvald/internal/biz/contribution/contribution.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/time/civil_time.h"
#include "common/for_each_index.h"
#include "common/home.h"
#include "common/status.h"
#include "orvald/internal/biz/repo_facts/windows.h"
#include "orvald/internal/git/discovery.h"

namespace orvald::contribution {
namespace {

// Each key names both a cache entry and a lock in computing_, so the keys must differ: a shared
// one would hand one lookup's figure to another.
constexpr char kTotalKey[] = "total";
constexpr char kThisWeekKey[] = "this_week";
constexpr char kBestDayKey[] = "best_day";

// The user's repositories: discovery under the home folder as it is now.
absl::StatusOr<git::RepoList> Repositories(const common::ContextPtr& ctx) {
  absl::StatusOr<std::string> home = common::HomeDir();
  // The context is given twice: the client has always seen it so.
  if (!home.ok()) {
    return common::Annotate("get home directory",
                            common::Annotate("get home directory", home.status()));
  }
  absl::StatusOr<git::RepoList> repos = git::DiscoveryGitRepositories(*home);
  if (!repos.ok()) return common::Annotate("discovery git repositories", repos.status());
  return repos;
}

// `now` in `zone` with its calendar fields moved; fields out of range roll over.
absl::Time Shift(absl::Time now, absl::TimeZone zone, int years, int days) {
  // Moving calendar fields instead of subtracting 24-hour days keeps the time of day across a
  // clock change. For 2024-01-01, a year and a day back is day 0 of January 2023, which becomes
  // 2022-12-31; a week back is day -6, which becomes 2023-12-25.
  const absl::CivilSecond c = absl::ToCivilSecond(now, zone);
  return absl::FromCivil(absl::CivilSecond(c.year() + years, c.month(), c.day() + days,
                                           c.hour(), c.minute(), c.second()),
                         zone);
}

}  // namespace

absl::Time getOneYearAgo(absl::Time now, absl::TimeZone zone) {
  return Shift(now, zone, -1, -1);
}

absl::Time getOneWeekAgo(absl::Time now, absl::TimeZone zone) {
  return Shift(now, zone, 0, -7);
}

// The order of the initializers matters: clock_ copies the clock before lru_ takes it by move.
// Members are initialized as declared in the class, so clock_ must stay declared ahead of lru_.
ContributionService::ContributionService(const common::Logger& logger,
                                         repo_facts::RepoFactsService* facts, Clock clock)
    : log_(logger.With("module", "biz/contribution")),
      facts_(facts),
      clock_(clock),
      lru_(kCacheSize, kCacheTTL, std::move(clock)) {}

absl::StatusOr<int64_t> ContributionService::GetTotalContributionsThisYear(
    const common::ContextPtr& ctx) {
  // The start is worked out before the cache is consulted and goes unused on a hit.
  return CountSince(ctx, kTotalKey, getOneYearAgo(clock_(), absl::LocalTimeZone()));
}

absl::StatusOr<int64_t> ContributionService::GetContributionsThisWeek(
    const common::ContextPtr& ctx) {
  return CountSince(ctx, kThisWeekKey, getOneWeekAgo(clock_(), absl::LocalTimeZone()));
}

absl::StatusOr<int64_t> ContributionService::CountSince(const common::ContextPtr& ctx,
                                                        const std::string& key,
                                                        absl::Time start) {
  // The first look takes no computing_ lock, so a hit never waits for a computation in progress.
  if (std::optional<Figure> hit = lru_.Get(key)) return hit->count;
  common::KeyedMutex::Lock lock = computing_.Acquire(key);
  // Another caller may have stored the figure while this one waited for the lock. Without this
  // second look, each waiting caller would go through all the repositories again.
  if (std::optional<Figure> hit = lru_.Get(key)) return hit->count;

  absl::StatusOr<git::RepoList> repos = Repositories(ctx);
  if (!repos.ok()) return repos.status();
  const std::vector<std::string>& list = **repos;
  // Slots start at 0, so a task that returns early leaves its repository counting nothing.
  std::vector<int64_t> counts(list.size());
  common::ForEachIndex(list.size(), common::ProcessWaitThreads(), [&](size_t i) {
    absl::StatusOr<std::shared_ptr<const repo_facts::HistoryFacts>> f = facts_->History(list[i]);
    if (!f.ok()) return;  // its log could not be read: it counts nothing
    if (!(*f)->user_status.ok()) {
      log_.Error(absl::StrFormat(
          "best-effort StatisticContributionsByUser, repo %s, skip it, get git config "
          "username: execute git command: %s, working directory: %s, output: %s",
          list[i], (*f)->user_status.message(), list[i], (*f)->user_output));
      return;
    }
    // Skipped here without a log line; GetBestDayContributions logs the same failure, and the
    // tests expect one such line over the three lookups.
    if (!(*f)->head_status.ok()) return;
    // The namespace is needed: inside this class a plain CountSince names the member function.
    counts[i] = static_cast<int64_t>(repo_facts::CountSince(**f, start));
  });
  int64_t sum = 0;
  for (int64_t n : counts) sum += n;
  // Stored while the key's lock is still held, so the next caller to get the lock finds it on its
  // second look. A sum of 0 is kept like any other.
  lru_.Add(key, Figure{.count = sum, .day = {}});
  return sum;
}

absl::StatusOr<BestDayContributions> ContributionService::GetBestDayContributions(
    const common::ContextPtr& ctx) {
  auto answer = [](const Figure& f) {
    return BestDayContributions{.Day = f.day, .Commits = f.count};
  };
  // The same two looks around the lock as in CountSince, for the same reason.
  if (std::optional<Figure> hit = lru_.Get(kBestDayKey)) return answer(*hit);
  common::KeyedMutex::Lock lock = computing_.Acquire(kBestDayKey);
  if (std::optional<Figure> hit = lru_.Get(kBestDayKey)) return answer(*hit);

  absl::StatusOr<git::RepoList> repos = Repositories(ctx);
  if (!repos.ok()) return repos.status();
  const absl::Time start = getOneYearAgo(clock_(), absl::LocalTimeZone());
  const std::vector<std::string>& list = **repos;

  // One slot per repository, each written by the one task that reads that repository.
  std::vector<std::map<std::string, int>> by_repo(list.size());
  common::ForEachIndex(list.size(), common::ProcessWaitThreads(), [&](size_t i) {
    const std::string& repo = list[i];
    absl::StatusOr<std::shared_ptr<const repo_facts::HistoryFacts>> f = facts_->History(repo);
    if (!f.ok()) {
      log_.Error(absl::StrCat("statistic contributions by user: ", f.status().message()));
      return;
    }
    const repo_facts::HistoryFacts& facts = **f;
    if (!facts.user_status.ok()) {
      log_.Error(absl::StrFormat(
          "best-effort StatisticContributionsByDateByUser, repo %s, skip it, get git config "
          "username: execute git command: %s, working directory: %s, output: %s",
          repo, facts.user_status.message(), repo, facts.user_output));
      return;
    }
    if (!facts.head_status.ok()) {
      log_.Error(absl::StrFormat(
          "statistic contributions by user: execute git command: %s, working directory: %s, "
          "output: %s",
          facts.head_status.message(), repo, facts.head_output));
      return;
    }
    // Each commit on its own calendar date, in the offset it was recorded with.
    repo_facts::ForEachSince(facts, start, [&](const repo_facts::UserCommit& c) {
      // This groups by author date, while the code statistics use the committer date. Git keeps
      // the author date on a rebase, so a rebased commit stays on its original day.
      ++by_repo[i][c.authored.Date()];
    });
  });

  // Dates are merged before the best is chosen, since a day can win on its total alone: 2 commits
  // in each of two repositories beat 3 in a single one.
  std::map<std::string, int64_t> by_day;
  for (const std::map<std::string, int>& days : by_repo) {
    for (const auto& [day, commits] : days) by_day[day] += commits;
  }
  // Starts with count 0 and no date, which is the answer when there are no commits.
  Figure best;
  for (const auto& [day, commits] : by_day) {
    // The map yields year-month-day keys in ascending order, so the strict comparison keeps the
    // earliest of equal days: with 3 commits on both 2024-05-01 and 2024-05-09, the first stays.
    if (commits > best.count) best = Figure{.count = commits, .day = day};
  }
  lru_.Add(kBestDayKey, best);
  return answer(best);
}

}  // namespace orvald::contribution
