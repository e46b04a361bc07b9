#include "orvald/internal/biz/code_statistics.h"

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/process.h"
#include "common/status.h"
#include "common/stop.h"
#include "orvald/internal/git/run.h"

namespace orvald::biz {
namespace {

constexpr int kComparisonDays = 29;
constexpr char kNoComparisonDay[] = "30 days ago";

// What one call adds up. Sums wrap at 32 bits, like the counters they are.
struct Totals {
  uint32_t files_in_7_days = 0;
  uint32_t files_in_14_days = 0;
  uint32_t lines_in_1_day = 0;
  std::map<std::string, git::LineChanges> by_file;  // over the last day's commits
};

// The user's commits of the last `days` days, each measured; `on_commit` gets each commit's
// hash and size. False when the commits could not be listed (logged), so that the caller
// moves on to the next repository.
template <typename Fn>
bool ForEachCommitInDays(const common::ContextPtr& ctx, const std::string& repo,
                         const std::string& email, int days, const common::Logger& log,
                         const std::stop_token& stop, Fn on_commit) {
  absl::StatusOr<std::vector<std::string>> commits = git::CommitsInDays(ctx, repo, days, email);
  if (!commits.ok()) {
    log.Error(absl::StrFormat("get commits in days, repo %s, %s", repo,
                              commits.status().message()));
    return false;
  }
  for (const std::string& hash : *commits) {
    if (stop.stop_requested()) return false;
    absl::StatusOr<git::ChangesInCommit> changes =
        git::FetchChangesInCommitWithCommitHashAndRepo(ctx, hash, repo);
    if (!changes.ok()) {
      log.Error(absl::StrCat("fetch changes in commit, ", changes.status().message()));
      continue;
    }
    on_commit(hash, *changes);
  }
  return true;
}

void AddRepository(const common::ContextPtr& ctx, const std::string& repo,
                   const common::Logger& log, const std::stop_token& stop, Totals* totals) {
  absl::StatusOr<std::string> email = git::GetAuthorEmail(repo);
  if (!email.ok()) {
    log.Error(absl::StrCat("get author email, ", email.status().message()));
    return;
  }
  if (!ForEachCommitInDays(ctx, repo, *email, 7, log, stop,
                           [&](const std::string&, const git::ChangesInCommit& c) {
                             totals->files_in_7_days += static_cast<uint32_t>(c.FileChanged);
                           })) {
    return;
  }
  if (!ForEachCommitInDays(ctx, repo, *email, 14, log, stop,
                           [&](const std::string&, const git::ChangesInCommit& c) {
                             totals->files_in_14_days += static_cast<uint32_t>(c.FileChanged);
                           })) {
    return;
  }
  ForEachCommitInDays(
      ctx, repo, *email, 1, log, stop,
      [&](const std::string& hash, const git::ChangesInCommit& c) {
        totals->lines_in_1_day += static_cast<uint32_t>(c.LineChanged);
        absl::StatusOr<std::map<std::string, git::LineChanges>> by_file =
            git::FetchChangesInCommitStatsByFileWithCommitHashAndRepo(ctx, hash, repo);
        if (!by_file.ok()) {
          log.Error(absl::StrFormat("fetch changes in commit stats by file, repo %s, %s", repo,
                                    by_file.status().message()));
          return;
        }
        for (const auto& [file, changes] : *by_file) {
          git::LineChanges& sum = totals->by_file[file];
          sum.Added += changes.Added;
          sum.Deleted += changes.Deleted;
          sum.All += changes.All;
        }
      });
}

// The date of the user's newest commit between 7 days and 1 day ago, as git prints it in the
// commit's own offset; empty when there is none or git fails.
std::string getLastCommitDateBeforeToday(const std::string& repo, const std::string& email) {
  // The window arguments carry their double quotes: git receives them as written.
  common::ProcessResult r =
      git::Run(repo, {"log", absl::StrCat("--author=", email), "--since=\"7 days ago\"",
                      "--until=\"1 day ago\"", "--format=%cd", "--date=short"});
  if (!r.status.ok()) return "";
  return r.output.substr(0, r.output.find('\n'));
}

// The hashes of the user's commits on `date` (local time, 00:00 to 23:59).
absl::StatusOr<std::vector<std::string>> getCommitsOnDate(const std::string& repo,
                                                          const std::string& email,
                                                          const std::string& date) {
  common::ProcessResult r =
      git::Run(repo, {"log", absl::StrCat("--author=", email),
                      absl::StrCat("--since=", date, " 00:00"),
                      absl::StrCat("--until=", date, " 23:59"), "--format=%H"});
  if (!r.status.ok()) return common::Annotate("get commits", r.status);
  std::vector<std::string> hashes = absl::StrSplit(r.output, '\n');
  hashes.pop_back();  // the piece after the final line feed
  return hashes;
}

struct LineTrend {
  uint32_t lines = 0;
  std::string date;  // "-" when there is no active day
};

// The lines the user changed on their last active day before today.
absl::StatusOr<LineTrend> fetchLineChangedTrendAndDate(const common::ContextPtr& ctx,
                                                       const std::string& repo) {
  absl::StatusOr<std::string> email = git::GetAuthorEmail(repo);
  if (!email.ok()) return common::Annotate("get author email", email.status());
  const std::string date = getLastCommitDateBeforeToday(repo, *email);
  if (date.empty()) return LineTrend{0, "-"};
  absl::StatusOr<std::vector<std::string>> hashes = getCommitsOnDate(repo, *email, date);
  if (!hashes.ok()) return common::Annotate("get commits on date", hashes.status());
  LineTrend trend{0, date};
  for (const std::string& hash : *hashes) {
    absl::StatusOr<git::ChangesInCommit> changes =
        git::FetchChangesInCommitWithCommitHashAndRepo(ctx, hash, repo);
    if (!changes.ok()) return common::Annotate("fetch changes in commit", changes.status());
    trend.lines += static_cast<uint32_t>(changes->LineChanged);
  }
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

absl::StatusOr<CodeStatistics> GetCodeStatistics(const common::ContextPtr& ctx,
                                                 const std::vector<std::string>& repos,
                                                 const common::Logger& log,
                                                 std::stop_token stop) {
  Totals totals;
  for (const std::string& repo : repos) {
    if (stop.stop_requested()) return common::StoppingError();
    AddRepository(ctx, repo, log, stop, &totals);
  }

  std::map<std::string, std::vector<uint32_t>> lines_by_date;
  for (const std::string& repo : repos) {
    if (stop.stop_requested()) return common::StoppingError();
    absl::StatusOr<LineTrend> trend = fetchLineChangedTrendAndDate(ctx, repo);
    if (!trend.ok()) {
      log.Error(absl::StrCat("fetch line changed trend and date, ", trend.status().message()));
      continue;
    }
    if (trend->lines != 0) lines_by_date[trend->date].push_back(trend->lines);
  }
  const absl::TimeZone local = absl::LocalTimeZone();
  const auto [before, day] = ComparisonDay(
      lines_by_date, absl::ToCivilDay(absl::Now(), local));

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
