#include "orvald/internal/biz/contribution/contribution.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/civil_time.h"
#include "common/for_each_index.h"
#include "common/status.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/discovery.h"

namespace orvald::contribution {
namespace {

constexpr char kTotalKey[] = "total";
constexpr char kThisWeekKey[] = "this_week";
constexpr char kBestDayKey[] = "best_day";

// The user's repositories: discovery under the home folder as it is now.
absl::StatusOr<git::RepoList> Repositories(const common::ContextPtr& ctx) {
  absl::StatusOr<std::string> home = git::HomeDirectory(ctx);
  // HomeDirectory's message already begins with this context; it is added once more, so the
  // client sees it twice, as it always has.
  if (!home.ok()) return common::Annotate("get home directory", home.status());
  absl::StatusOr<git::RepoList> repos = git::DiscoveryGitRepositories(*home);
  if (!repos.ok()) return common::Annotate("discovery git repositories", repos.status());
  return repos;
}

// `now` in `zone` with its calendar fields moved; fields out of range roll over.
absl::Time Shift(absl::Time now, absl::TimeZone zone, int years, int days) {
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

ContributionService::ContributionService(const common::Logger& logger, Clock clock)
    : log_(logger.With("module", "biz/contribution")),
      clock_(clock),
      lru_(kCacheSize, kCacheTTL, std::move(clock)) {}

absl::StatusOr<int64_t> ContributionService::GetTotalContributionsThisYear(
    const common::ContextPtr& ctx) {
  return CountSince(ctx, kTotalKey, getOneYearAgo(clock_(), absl::LocalTimeZone()));
}

absl::StatusOr<int64_t> ContributionService::GetContributionsThisWeek(
    const common::ContextPtr& ctx) {
  return CountSince(ctx, kThisWeekKey, getOneWeekAgo(clock_(), absl::LocalTimeZone()));
}

absl::StatusOr<int64_t> ContributionService::CountSince(const common::ContextPtr& ctx,
                                                        const std::string& key,
                                                        absl::Time start) {
  if (std::optional<Figure> hit = lru_.Get(key)) return hit->count;

  absl::StatusOr<git::RepoList> repos = Repositories(ctx);
  if (!repos.ok()) return repos.status();
  const std::string since = git::DateArgument(start);
  int64_t sum = 0;
  for (const std::string& repo : **repos) {
    sum += git::StatisticContributionsByUser(repo, since, log_);
  }
  lru_.Add(key, Figure{.count = sum, .day = {}});
  return sum;
}

absl::StatusOr<BestDayContributions> ContributionService::GetBestDayContributions(
    const common::ContextPtr& ctx) {
  if (std::optional<Figure> hit = lru_.Get(kBestDayKey)) {
    return BestDayContributions{.Day = hit->day, .Commits = hit->count};
  }

  absl::StatusOr<git::RepoList> repos = Repositories(ctx);
  if (!repos.ok()) return repos.status();
  const std::string since = git::DateArgument(getOneYearAgo(clock_(), absl::LocalTimeZone()));
  const std::vector<std::string>& list = **repos;

  // One slot per repository, each written by the one task that reads that repository.
  std::vector<std::map<std::string, int>> by_repo(list.size());
  // Every repository costs two git processes: a bounded pool, not a thread each.
  common::ForEachIndex(list.size(), common::ProcessWaitThreads(), [&](size_t i) {
    absl::StatusOr<std::optional<std::map<std::string, int>>> days =
        git::StatisticContributionsByDateByUser(list[i], since, log_);
    if (!days.ok()) {
      log_.Error(absl::StrCat("statistic contributions by user: ", days.status().message()));
      return;
    }
    // No address configured: already logged, and nothing to add.
    if (days->has_value()) by_repo[i] = **std::move(days);
  });

  std::map<std::string, int64_t> by_day;
  for (const std::map<std::string, int>& days : by_repo) {
    for (const auto& [day, commits] : days) by_day[day] += commits;
  }
  Figure best;
  for (const auto& [day, commits] : by_day) {
    if (commits > best.count) best = Figure{.count = commits, .day = day};
  }
  lru_.Add(kBestDayKey, best);
  return BestDayContributions{.Day = best.day, .Commits = best.count};
}

}  // namespace orvald::contribution
