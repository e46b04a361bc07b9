#include "orvald/internal/biz/project_detail/project_detail.h"

#include <utility>

#include "common/path.h"
#include "common/rfc3339.h"
#include "common/nul.h"
#include "common/status.h"
#include "orvald/internal/biz/project_detail/dir_size.h"
#include "orvald/internal/biz/project_detail/fetcher.h"
#include "orvald/internal/git/commands.h"

namespace orvald::project_detail {
namespace {

// The windows of the record's day series.
constexpr int kActivityDays = 180;
constexpr int kWeekDays = 7;

}  // namespace

ProjectDetailService::ProjectDetailService(const common::Logger& logger)
    : base_(logger), log_(logger.WithMessageKey("project_detail")) {}

absl::StatusOr<ProjectDetail> ProjectDetailService::GetProjectDetail(
    const common::ContextPtr& /*ctx*/, const std::string& path) {
  if (common::HoldsNul(path)) return common::NulError("project", path);
  const ProjectDetailFetcher fetcher(path, base_);
  ProjectDetail d;
  d.ProjectName = common::LastElement(path);

  absl::StatusOr<bool> active = fetcher.IsProjectActive();
  if (!active.ok()) return common::Annotate("is project active", active.status());
  d.IsActive = *active;

  absl::StatusOr<git::GitDate> updated = fetcher.LastUpdated();
  if (!updated.ok()) return common::Annotate("get last updated", updated.status());

  absl::StatusOr<uint64_t> size = DirSize(path);
  if (!size.ok()) return common::Annotate("get project size", size.status());
  d.ProjectSizeInBytes = *size;

  absl::StatusOr<int64_t> tracked = git::GetTrackedFileCount(path);
  if (!tracked.ok()) return common::Annotate("get files count", tracked.status());
  d.TrackedFilesCount = static_cast<uint64_t>(*tracked);

  absl::StatusOr<uint64_t> created = fetcher.GetProjectCreationDays();
  if (!created.ok()) return common::Annotate("get project creation days", created.status());
  d.ProjectCreatedDaysAgo = *created;

  absl::StatusOr<uint64_t> active_days = fetcher.GetActiveDays();
  if (!active_days.ok()) return common::Annotate("get active days", active_days.status());
  d.ProjectActiveDays = *active_days;

  absl::StatusOr<std::vector<uint32_t>> activity = fetcher.GetCommitsActivityByDay(kActivityDays);
  if (!activity.ok()) return common::Annotate("get commits activity by day", activity.status());
  d.ProjectActivityByDay = *std::move(activity);

  absl::StatusOr<uint64_t> total = fetcher.GetTotalCommitsByAuthor();
  if (!total.ok()) return common::Annotate("get total commits by author", total.status());
  d.TotalCommitsByAuthor = *total;

  absl::StatusOr<uint64_t> last_week = fetcher.GetCommitsCountByAuthorInLastWeek();
  if (!last_week.ok()) {
    return common::Annotate("get commits count by author in last week", last_week.status());
  }
  d.CommitsByAuthorLastWeek = *last_week;

  absl::StatusOr<std::vector<uint32_t>> week = fetcher.GetCommitsActivityByDay(kWeekDays);
  if (!week.ok()) return common::Annotate("get commits count by day in last week", week.status());
  d.CommitsByDayInLastWeek = *std::move(week);

  absl::StatusOr<std::vector<uint32_t>> files = fetcher.GetFileChangesActivityByDay(kWeekDays);
  if (!files.ok()) {
    return common::Annotate("get file changes count by day in last week", files.status());
  }
  d.FileChangedByDayInLastWeek = *std::move(files);

  absl::StatusOr<std::vector<std::string>> languages = fetcher.GetLanguageProficiencies();
  if (!languages.ok()) return common::Annotate("get proficient languages", languages.status());
  d.ProficientLanguages = *std::move(languages);

  d.LastUpdated = common::FormatRfc3339Nano(updated->time, updated->zone);
  return d;
}

}  // namespace orvald::project_detail
