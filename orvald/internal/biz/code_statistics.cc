#include "orvald/internal/biz/code_statistics.h"

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/for_each_index.h"
#include "common/status.h"
#include "common/stop.h"
#include "orvald/internal/biz/repo_facts/windows.h"

namespace orvald::biz {
namespace {

constexpr int kComparisonDays = 29;
constexpr char kNoComparisonDay[] = "30 days ago";

// What one call adds up. Sums wrap at 32 bits, like the counters they are.
struct Totals {
  uint32_t files_in_7_days = 0;
  uint32_t files_in_14_days = 0;
  uint32_t lines_in_1_day = 0;
  std::map<std::string, LineChanges> by_file;  // over the last day's commits
};

// The size of one commit: files with line counts (binary files have none), and added plus
// deleted lines, wrapping at 32 bits.
struct Size {
  uint32_t files = 0;
  uint32_t lines = 0;
};

Size SizeOf(const repo_facts::UserCommit& c) {
  Size size;
  if (!c.changes) return size;
  for (const git::FileChange& f : c.changes->files) {
    if (f.binary) continue;
    size.files += 1;
    size.lines += f.added + f.deleted;
  }
  return size;
}

void AddRepository(const repo_facts::HistoryFacts& f, absl::Time now, Totals* totals) {
  repo_facts::ForEachSince(f, repo_facts::SecondsDaysAgo(now, 7), [&](const auto& c) {
    totals->files_in_7_days += SizeOf(c).files;
  });
  repo_facts::ForEachSince(f, repo_facts::SecondsDaysAgo(now, 14), [&](const auto& c) {
    totals->files_in_14_days += SizeOf(c).files;
  });
  repo_facts::ForEachSince(f, repo_facts::SecondsDaysAgo(now, 1), [&](const auto& c) {
    totals->lines_in_1_day += SizeOf(c).lines;
    if (!c.changes) return;
    // A file named twice in one commit counts once, with its last line.
    std::map<std::string, LineChanges> by_file;
    for (const git::FileChange& change : c.changes->files) {
      if (change.binary) continue;
      by_file[change.path] = LineChanges{change.added, change.deleted,
                                         uint64_t{change.added} + uint64_t{change.deleted}};
    }
    for (const auto& [file, changes] : by_file) {
      LineChanges& sum = totals->by_file[file];
      sum.Added += changes.Added;
      sum.Deleted += changes.Deleted;
      sum.All += changes.All;
    }
  });
}

struct LineTrend {
  uint32_t lines = 0;
  std::string date;  // "-" when there is no active day
};

// The lines the user changed on their last active day before today: the committer date, in
// its own offset, of the newest of their commits between 7 days and 1 day ago; then every
// commit of theirs from that date's local 00:00 to 23:59.
LineTrend fetchLineChangedTrendAndDate(const repo_facts::HistoryFacts& f, absl::Time now,
                                       absl::TimeZone local) {
  const absl::Time until = repo_facts::SecondsDaysAgo(now, 1);
  std::string date;
  repo_facts::ForEachSince(f, repo_facts::SecondsDaysAgo(now, 7), [&](const auto& c) {
    if (date.empty() && c.committed.time <= until) date = c.committed.Date();
  });
  absl::CivilDay day;
  if (date.empty() || !absl::ParseCivilTime(date, &day)) return LineTrend{0, "-"};
  const absl::Time from = absl::FromCivil(day, local);
  const absl::Time to = absl::FromCivil(absl::CivilMinute(day) + 23 * 60 + 59, local);
  LineTrend trend{0, date};
  repo_facts::ForEachSince(f, from, [&](const auto& c) {
    if (c.committed.time <= to) trend.lines += SizeOf(c).lines;
  });
  return trend;
}

// now / before - 1, in percent, or -1 without a before. Single precision throughout: the
// figures clients have always been shown were rounded that way.
float ChangePercentage(float now, float before) {
  if (before == 0) return -1;
  return (now / before - 1) * 100;
}

}  // namespace

std::pair<uint32_t, std::string> ComparisonDay(
    const std::map<std::string, std::vector<uint32_t>>& lines_by_date, absl::CivilDay today) {
  for (int i = 1; i <= kComparisonDays; ++i) {
    auto it = lines_by_date.find(absl::FormatCivilTime(today - i));
    if (it == lines_by_date.end()) continue;
    uint32_t sum = 0;
    for (uint32_t lines : it->second) sum += lines;
    return {sum, it->first};
  }
  return {0, kNoComparisonDay};
}

absl::StatusOr<CodeStatistics> GetCodeStatistics(const std::vector<std::string>& repos,
                                                 const common::Logger& log,
                                                 repo_facts::RepoFactsService* facts,
                                                 std::stop_token stop) {
  const absl::Time now = facts->Now();
  std::vector<absl::StatusOr<std::shared_ptr<const repo_facts::HistoryFacts>>> read(
      repos.size(), absl::CancelledError());
  common::ForEachIndex(repos.size(), common::ProcessWaitThreads(),
                       [&](size_t i) { read[i] = facts->History(repos[i]); }, stop);
  if (stop.stop_requested()) return common::StoppingError();

  Totals totals;
  std::map<std::string, std::vector<uint32_t>> lines_by_date;
  for (size_t i = 0; i < repos.size(); ++i) {
    if (!read[i].ok()) {
      log.Error(absl::StrFormat("get commits in days, repo %s, %s", repos[i],
                                read[i].status().message()));
      continue;
    }
    const repo_facts::HistoryFacts& f = **read[i];
    if (!f.user_status.ok()) {
      log.Error(absl::StrCat("get author email, ", f.user_status.message()));
      log.Error(absl::StrCat("fetch line changed trend and date, get author email: ",
                             f.user_status.message()));
      continue;
    }
    if (!f.head_status.ok()) {
      log.Error(absl::StrFormat("get commits in days, repo %s, %s", repos[i],
                                f.head_status.message()));
      continue;
    }
    AddRepository(f, now, &totals);
    const LineTrend trend = fetchLineChangedTrendAndDate(f, now, facts->local());
    if (trend.lines != 0) lines_by_date[trend.date].push_back(trend.lines);
  }
  const auto [before, day] =
      ComparisonDay(lines_by_date, absl::ToCivilDay(now, facts->local()));

  CodeStatistics stats;
  stats.LinesOfCode = static_cast<int32_t>(totals.lines_in_1_day);
  stats.FilesChanged = static_cast<int32_t>(totals.files_in_7_days);
  stats.LinesOfCodeChangePercentage = ChangePercentage(
      static_cast<float>(stats.LinesOfCode), static_cast<float>(before));
  const float week = static_cast<float>(stats.FilesChanged);
  const float fortnight = static_cast<float>(static_cast<int32_t>(totals.files_in_14_days));
  stats.FileChangedChangePercentage = ChangePercentage(week, fortnight - week);
  for (const auto& [file, changes] : totals.by_file) {
    if (changes.All > stats.MostChanges.All) {
      stats.FileWithMostChanges = file;
      stats.MostChanges = changes;
    }
  }
  stats.DateOfLastCommit = day;
  return stats;
}

}  // namespace orvald::biz
