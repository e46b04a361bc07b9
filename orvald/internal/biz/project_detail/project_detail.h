#ifndef ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_PROJECT_DETAIL_H_
#define ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_PROJECT_DETAIL_H_

// The project detail: the facts about one project folder that the detail page shows, read
// from git and from the disk through the folder's kept facts (repo_facts::RepoFactsService),
// which are read again only when the repository changed.
//
// "The user" is the repository's user.email, matched as git's --author matches it. Dates:
// "today" is the local date when the call starts. A count over the last N days counts from
// the present time of day N days ago; a day series over N days has exactly N entries, oldest
// first, each a whole local day, from the date N days ago up to yesterday: today's commits
// fall inside every count but in no series. Commits are placed in a series by their author
// date in the author's own offset.
//
// GetProjectDetail runs its steps one after another, in this order, and the first failure
// ends the call with the step's context in front of the cause:
//
//   ProjectName                  last element of the path (trailing slashes ignored)
//   IsActive                     "is project active: <cause>"
//   LastUpdated                  "get last updated: <cause>"
//   ProjectSizeInBytes           "get project size: <cause>"            (du::TreeSize, kSkipUnreadable)
//   TrackedFilesCount            "get files count: <cause>"             (git ls-files)
//   ProjectCreatedDaysAgo        whole days since the earliest root commit of the current branch
//   ProjectActiveDays            "get active days: <cause>"  (user.email not set)
//   ProjectActivityByDay         the user's commits, 180-day series
//   TotalCommitsByAuthor         the user's commits on the current branch
//   CommitsByAuthorLastWeek      the user's commits of the last 7 days
//   CommitsByDayInLastWeek       the user's commits, 7-day series
//   FileChangedByDayInLastWeek   the files the user's commits changed (as `git show
//                                --name-only` lists them), 7-day series
//   ProficientLanguages          from the tracked files
//
// and LastUpdated is then written as RFC 3339 in the commit's own offset ("Z" for zero). So
// a folder that is not a repository, or a repository without commits, fails at the second
// step with git's status; a repository without user.email fails at ProjectActiveDays.
//
// There are no partial answers. Calls may run side by side; once started, a call runs to its
// end (and what it read is kept).
//
// The record's fields keep the names the rest of the system knows them by.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/container/flat_hash_map.h"
#include "absl/time/civil_time.h"
#include "common/logger.h"
#include "orvald/internal/biz/repo_facts/service.h"

namespace orvald::project_detail {

struct ProjectDetail {
  std::string ProjectName;
  bool IsActive = false;
  std::string LastUpdated;  // "2024-05-14T10:12:33+02:00"
  uint64_t ProjectSizeInBytes = 0;
  uint64_t TrackedFilesCount = 0;
  uint64_t ProjectCreatedDaysAgo = 0;
  uint64_t ProjectActiveDays = 0;
  std::vector<uint32_t> ProjectActivityByDay;  // 180 days, oldest first, ending yesterday
  uint64_t TotalCommitsByAuthor = 0;
  uint64_t CommitsByAuthorLastWeek = 0;  // today's commits included
  std::vector<uint32_t> CommitsByDayInLastWeek;      // 7 days, ending yesterday
  std::vector<uint32_t> FileChangedByDayInLastWeek;  // 7 days, ending yesterday
  std::vector<std::string> ProficientLanguages;      // at most 12, most files first
};

// The day series over `n` days before `today`: entry i holds the count of the date n - i days
// before today ("2024-05-14" keys); dates outside that range are left out.
std::vector<uint32_t> DaySeries(const absl::flat_hash_map<std::string, uint32_t>& by_date,
                                int n, absl::CivilDay today);

class ProjectDetailService {
 public:
  // `logger` is the base logger; the service writes under the message key project_detail.
  // `facts` must outlive the service.
  ProjectDetailService(const common::Logger& logger, repo_facts::RepoFactsService* facts);

  // The detail of the project folder at `path` (see the steps above). A path holding a NUL
  // byte reads nothing: `project "<path>": holds a NUL byte`.
  absl::StatusOr<ProjectDetail> GetProjectDetail(const std::string& path);

 private:
  const common::Logger log_;
  repo_facts::RepoFactsService* const facts_;
};

}  // namespace orvald::project_detail

#endif  // ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_PROJECT_DETAIL_H_
