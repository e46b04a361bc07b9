#ifndef ORVALD_INTERNAL_BIZ_PROJECT_STATUS_H_
#define ORVALD_INTERNAL_BIZ_PROJECT_STATUS_H_

// The status of the user's git repositories: how long they worked on each, how many commits
// they made, how big it is on disk, when it last changed and in which language it is mostly
// written. "The user" of a repository is whoever its user.email names.
//
// A repository's status comes from its kept facts (repo_facts::RepoFactsService): its history
// is read again only when its refs, its user or the day changed, its size and major language
// (a whole-tree size and a line count) only when git records a change in it. On top of that
// the service keeps each status it built for 60 seconds, whatever happens in the repository
// meanwhile. Repositories without the user's commits, and failures, are not kept in that
// minute's cache. Any number of threads may use one service at once; two calls that miss for
// the same repository share one building.
//
// Once started, the git commands, the size walk and the line count run to their end unless the
// daemon stops.
//
// The record's field names are the system's vocabulary (upper camel case).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/expiring_lru_cache.h"
#include "common/keyed_mutex.h"
#include "common/logger.h"
#include "orvald/internal/biz/repo_facts/service.h"
#include "orvald/internal/git/commit_time.h"

namespace orvald::biz {

// One repository, as the user sees it.
struct ProjectStatus {
  std::string Name;  // the text after the path's last "/" (empty when it ends in "/")
  std::string Path;  // the repository path as given
  // The number of distinct days (each commit's calendar date in its own offset) with the
  // user's commits on the current branch, times 8 hours.
  absl::Duration SpendTime;
  uint32_t Commits = 0;         // the user's commits on all refs
  uint64_t StorageInBytes = 0;  // the repository folder's size on disk (du::ParallelDu)
  // Committer date of the newest commit of the current branch, whoever made it, with the
  // offset it was recorded in.
  git::CommitTime LastUpdated;
  std::string MajorLanguage;  // the language with the most files; empty when none
};

class ProjectStatusService {
 public:
  using Clock = std::function<absl::Time()>;

  static constexpr size_t kCacheSize = 1000;
  static constexpr absl::Duration kCacheTTL = absl::Seconds(60);
  // How many repositories GetProjectStatuses works on at once.
  static constexpr size_t kRepositorySlots = 32;

  // Logs with `logger`, messages under the key "biz/projectstatus" (the line counter's
  // warnings among them). `facts` must outlive the service. `clock` drives the cache's
  // expiry; tests pass a fake one. `stop` is the daemon's: once requested, the sizes and line
  // counts under way give up, no further repository is started, and the calls under way fail
  // with common::StoppingError().
  ProjectStatusService(
      const common::Logger& logger, repo_facts::RepoFactsService* facts,
      Clock clock = [] { return absl::Now(); }, std::stop_token stop = {});

  ProjectStatusService(const ProjectStatusService&) = delete;
  ProjectStatusService& operator=(const ProjectStatusService&) = delete;

  // The status of the repository at `repo`, from the cache when it was built less than 60
  // seconds ago. nullopt and OK: the user has no commits in the repository (on any ref).
  // Failures, in the order the steps run:
  //   <cause>                   the history could not be read
  //   get last updated time: <combined output>, <cause>   (e.g. a repository without commits)
  //   <cause>                   user.email is not set ("exit status 1")
  //   get storage size: <cause>
  //   get major language: <cause>
  // A status given up because the daemon is stopping is not cached.
  absl::StatusOr<std::optional<ProjectStatus>> GetProjectStatus(const std::string& repo);

  // The statuses of `repos`, newest LastUpdated first (equal times in no defined order).
  // Works on at most kRepositorySlots repositories at once, taken in the order given, and
  // returns when all are done. A repository whose status fails is logged on `log` at error
  // level as "get project status, path <repo>, <cause>" and left out; one without the user's
  // commits is left out silently. Fails only when the daemon stops before all are done
  // (common::StoppingError()).
  absl::StatusOr<std::vector<ProjectStatus>> GetProjectStatuses(
      const std::vector<std::string>& repos, const common::Logger& log);

  // The daemon's stop, for work done on this service's behalf.
  const std::stop_token& stop() const { return stop_; }

  // The repositories' kept facts, shared with the code statistics.
  repo_facts::RepoFactsService* facts() const { return facts_; }

 private:
  // GetProjectStatus without the cache lookup.
  absl::StatusOr<std::optional<ProjectStatus>> Build(const std::string& repo);

  const common::Logger log_;
  repo_facts::RepoFactsService* const facts_;
  const std::stop_token stop_;
  common::ExpiringLruCache<std::string, ProjectStatus> cache_;
  common::KeyedMutex building_;  // one building per repository at a time
};

}  // namespace orvald::biz

#endif  // ORVALD_INTERNAL_BIZ_PROJECT_STATUS_H_
