/*
 * Builds one folder's detail record in a single call: the kept history decides whether the project
 * is active, the kept tree gives size, file count and languages, and the rest is computed from
 * those two. The order of the steps decides which error a caller sees when several would apply.
 * Every window is measured from one reading of the clock, and the day series share one path:
 * commits are summed per date in a map, which is then laid out as a fixed-length vector.
 */
#include "orvald/internal/biz/project_detail/project_detail.h"

#include <algorithm>
#include <utility>

#include "common/nul.h"
#include "common/path.h"
#include "common/rfc3339.h"
#include "common/status.h"
#include "orvald/internal/biz/repo_facts/windows.h"
#include "orvald/internal/du/tree_size.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/languages.h"

namespace orvald::project_detail {
namespace {

// Anyone's commit within this many days makes a project active.
constexpr int kActiveWindowDays = 30;
// The windows of the record's day series.
constexpr int kActivityDays = 180;
constexpr int kWeekDays = 7;

// The tree's part of the record: what the disk and `git ls-files` say.
absl::StatusOr<repo_facts::DetailTree> ReadTree(const std::string& path) {
  repo_facts::DetailTree tree;
  absl::StatusOr<uint64_t> size = du::TreeSize(path, du::SizePolicy::kSkipUnreadable);
  if (!size.ok()) return common::Annotate("get project size", size.status());
  tree.size = *size;
  absl::StatusOr<std::vector<std::string>> files = git::TrackedFiles(path);
  // The message gets two prefixes here, the step outside and the git command inside, so a log
  // shows both.
  if (!files.ok()) {
    return common::Annotate("get files count",
                            common::Annotate("error executing git ls-files", files.status()));
  }
  tree.tracked_files = files->size();
  tree.languages = git::LanguageProficiencies(*files);
  return tree;
}

// The user's commits since the start of the local date `n` days ago, counted per author date
// with `weight`, as the day series over `n` days.
template <typename Weight>
std::vector<uint32_t> Series(const repo_facts::HistoryFacts& f, int n, absl::Time now,
                             absl::TimeZone local, Weight weight) {
  absl::flat_hash_map<std::string, uint32_t> by_date;
  // The cutoff only limits the walk. Commits of today pass it and land in the map too, and
  // DaySeries drops them because it never looks up today's date.
  repo_facts::ForEachSince(f, repo_facts::StartOfDayAgo(now, n, local),
                           [&](const repo_facts::UserCommit& c) {
                             by_date[c.authored.Date()] += weight(c);
                           });
  return DaySeries(by_date, n, absl::ToCivilDay(now, local));
}

}  // namespace

std::vector<uint32_t> DaySeries(const absl::flat_hash_map<std::string, uint32_t>& by_date,
                                int n, absl::CivilDay today) {
  std::vector<uint32_t> series;
  // A negative n would turn into a huge size_t in the cast. Clamped to zero it yields an empty
  // series, as the loop does not run either.
  series.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    // With n = 7 and today 2024-05-14, i = 0 looks up 2024-05-07 and i = 6 looks up 2024-05-13.
    auto it = by_date.find(absl::FormatCivilTime(today - (n - i)));
    series.push_back(it == by_date.end() ? 0 : it->second);
  }
  return series;
}

ProjectDetailService::ProjectDetailService(const common::Logger& logger,
                                           repo_facts::RepoFactsService* facts)
    : log_(logger.WithMessageKey("project_detail")), facts_(facts) {}

absl::StatusOr<ProjectDetail> ProjectDetailService::GetProjectDetail(
    const std::string& path) {
  if (common::HoldsNul(path)) return common::NulError("project", path);
  ProjectDetail d;
  d.ProjectName = common::LastElement(path);

  absl::StatusOr<std::shared_ptr<const repo_facts::HistoryFacts>> read = facts_->History(path);
  if (!read.ok()) return common::Annotate("is project active", read.status());
  // A reference into the shared facts, valid only while `read` lives.
  const repo_facts::HistoryFacts& f = **read;
  // The history can be read and still have no usable head, so this check must come before f.head
  // is used.
  if (!f.head_status.ok()) return common::Annotate("is project active", f.head_status);
  const absl::Time now = facts_->Now();
  const absl::TimeZone local = facts_->local();
  d.IsActive = f.head.time >= repo_facts::SameTimeDaysAgo(now, kActiveWindowDays, local);

  absl::StatusOr<std::shared_ptr<const repo_facts::DetailTree>> tree =
      facts_->GetDetailTree(path, [&] { return ReadTree(path); });
  // ReadTree has already named the failed step, so no prefix is added.
  if (!tree.ok()) return tree.status();
  d.ProjectSizeInBytes = (*tree)->size;
  d.TrackedFilesCount = (*tree)->tracked_files;

  // Whole hours first, then whole days: 485 hours give 20. A root commit dated in the future gives
  // negative hours, which would wrap to a huge number in the unsigned cast, hence the zero.
  const int64_t hours = absl::ToInt64Hours(now - f.created);
  d.ProjectCreatedDaysAgo = hours < 0 ? 0 : static_cast<uint64_t>(hours / 24);

  // Checked only after the tree, so a tree failure is reported ahead of a missing user.email.
  if (!f.user_status.ok()) return common::Annotate("get active days", f.user_status);
  d.ProjectActiveDays = f.author_days;
  auto one = [](const repo_facts::UserCommit&) { return 1u; };
  d.ProjectActivityByDay = Series(f, kActivityDays, now, local, one);
  d.TotalCommitsByAuthor = f.commits;
  d.CommitsByAuthorLastWeek =
      repo_facts::CountSince(f, repo_facts::SameTimeDaysAgo(now, kWeekDays, local));
  d.CommitsByDayInLastWeek = Series(f, kWeekDays, now, local, one);
  d.FileChangedByDayInLastWeek =
      Series(f, kWeekDays, now, local, [](const repo_facts::UserCommit& c) {
        // A commit that carries no change record adds zero files.
        return c.changes ? c.changes->listed_files : 0u;
      });
  d.ProficientLanguages = (*tree)->languages;
  d.LastUpdated = common::FormatRfc3339Nano(f.head.time, f.head.zone);
  return d;
}

}  // namespace orvald::project_detail
