#include "orvald/internal/biz/project_status.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "common/for_each_index.h"
#include "common/status.h"
#include "common/stop.h"
#include "orvald/internal/du/parallel_du.h"
#include "orvald/internal/linecount/summary.h"

namespace orvald::biz {
namespace {

// A day of work, as the estimate counts it.
constexpr absl::Duration kHoursPerActiveDay = absl::Hours(8);

}  // namespace

// A default stop token has no source behind it and so never reports a stop.
ProjectStatusService::ProjectStatusService(const common::Logger& logger,
                                           repo_facts::RepoFactsService* facts, Clock clock,
                                           std::stop_token stop)
    : log_(logger.WithMessageKey("biz/projectstatus")),
      facts_(facts),
      stop_(std::move(stop)),
      cache_(kCacheSize, kCacheTTL, std::move(clock)) {}

absl::StatusOr<std::optional<ProjectStatus>> ProjectStatusService::GetProjectStatus(
    const std::string& repo) {
  if (std::optional<ProjectStatus> cached = cache_.Get(repo)) return cached;
  common::KeyedMutex::Lock lock = building_.Acquire(repo);
  // A caller that waited for the lock finds here what the holder built. If the holder failed or
  // found no commits, nothing was cached and the waiting caller builds for itself.
  if (std::optional<ProjectStatus> cached = cache_.Get(repo)) return cached;
  absl::StatusOr<std::optional<ProjectStatus>> built = Build(repo);
  // Only a real status is stored, so a failure or an empty result is worked out anew at the next
  // call.
  if (built.ok() && built->has_value()) cache_.Add(repo, **built);
  return built;
}

absl::StatusOr<std::optional<ProjectStatus>> ProjectStatusService::Build(
    const std::string& repo) {
  absl::StatusOr<std::shared_ptr<const repo_facts::HistoryFacts>> read = facts_->History(repo);
  if (!read.ok()) return read.status();
  const repo_facts::HistoryFacts& facts = **read;
  // The message carries git's output as well as the cause.
  if (!facts.head_status.ok()) {
    return common::Wrap(facts.head_status,
                        absl::StrFormat("get last updated time: %s, %s", facts.head_output,
                                        facts.head_status.message()));
  }
  if (!facts.user_status.ok()) return facts.user_status;
  // An OK result holding an empty optional. Returning here also spares the size walk and the line
  // count for a repository that will not be shown.
  if (facts.commits_all_refs == 0) return std::optional<ProjectStatus>();

  // A stopping daemon gives up here (nothing is cached then).
  if (stop_.stop_requested()) return common::StoppingError();
  absl::StatusOr<std::shared_ptr<const repo_facts::StatusTree>> tree =
      facts_->GetStatusTree(repo, [&]() -> absl::StatusOr<repo_facts::StatusTree> {
        absl::StatusOr<uint64_t> size = du::ParallelDu(repo, stop_);
        if (!size.ok()) return common::Annotate("get storage size", size.status());
        absl::StatusOr<std::string> language = linecount::GetMajorLanguage(repo, log_, stop_);
        if (!language.ok()) return common::Annotate("get major language", language.status());
        return repo_facts::StatusTree{*size, *std::move(language)};
      });
  if (!tree.ok()) return tree.status();

  // Without a "/" rfind returns npos, and npos + 1 wraps to 0, so the whole text becomes the name.
  // Three committer days give a SpendTime of 24 hours. Commits covers all refs but the days only
  // the current branch, so commits can be above zero while the time is zero.
  return ProjectStatus{
      // A plain split, not a path's last element: "a/b/" names nothing.
      .Name = repo.substr(repo.rfind('/') + 1),
      .Path = repo,
      .SpendTime = static_cast<int64_t>(facts.committer_days) * kHoursPerActiveDay,
      .Commits = facts.commits_all_refs,
      .StorageInBytes = (*tree)->size,
      .LastUpdated = facts.head,
      .MajorLanguage = (*tree)->major_language,
  };
}

absl::StatusOr<std::vector<ProjectStatus>> ProjectStatusService::GetProjectStatuses(
    const std::vector<std::string>& repos, const common::Logger& log) {
  std::mutex mu;
  std::vector<ProjectStatus> kept;  // guarded by mu
  auto keep = [&](ProjectStatus status) {
    std::lock_guard lock(mu);
    kept.push_back(std::move(status));
  };

  // Statuses built in the last minute are taken at once; the rest are built on at most
  // kRepositorySlots at once, in the order given.
  std::vector<const std::string*> to_build;
  for (const std::string& repo : repos) {
    if (std::optional<ProjectStatus> cached = cache_.Get(repo)) {
      keep(*std::move(cached));
    } else {
      to_build.push_back(&repo);
    }
  }
  common::ForEachIndex(to_build.size(), kRepositorySlots, [&](size_t i) {
    const std::string& repo = *to_build[i];
    absl::StatusOr<std::optional<ProjectStatus>> status = GetProjectStatus(repo);
    if (stop_.stop_requested()) return;  // given up: the call fails below, with nothing to log
    if (!status.ok()) {
      log.Error(absl::StrFormat("get project status, path %s, %s", repo,
                                status.status().message()));
      return;
    }
    if (status->has_value()) keep(**std::move(status));
  }, stop_);
  if (stop_.stop_requested()) return common::StoppingError();

  std::sort(kept.begin(), kept.end(), [](const ProjectStatus& a, const ProjectStatus& b) {
    return a.LastUpdated.time > b.LastUpdated.time;
  });
  return kept;
}

}  // namespace orvald::biz
