#ifndef ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_PROJECT_DETAIL_H_
#define ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_PROJECT_DETAIL_H_

// The project detail: the facts about one project folder that the detail page shows, read
// from git (through a ProjectDetailFetcher made for each call) and from the disk.
//
// GetProjectDetail runs its steps one after another, in this order, and the first failure
// ends the call with the step's context in front of the cause:
//
//   ProjectName                  last element of the path (trailing slashes ignored)
//   IsActive                     "is project active: <cause>"
//   LastUpdated                  "get last updated: <cause>"
//   ProjectSizeInBytes           "get project size: <cause>"            (DirSize)
//   TrackedFilesCount            "get files count: <cause>"             (git ls-files)
//   ProjectCreatedDaysAgo        "get project creation days: <cause>"
//   ProjectActiveDays            "get active days: <cause>"
//   ProjectActivityByDay         "get commits activity by day: <cause>" (180 days)
//   TotalCommitsByAuthor         "get total commits by author: <cause>"
//   CommitsByAuthorLastWeek      "get commits count by author in last week: <cause>"
//   CommitsByDayInLastWeek       "get commits count by day in last week: <cause>" (7 days)
//   FileChangedByDayInLastWeek   "get file changes count by day in last week: <cause>"
//   ProficientLanguages          "get proficient languages: <cause>"
//
// and LastUpdated is then written as RFC 3339 in the commit's own offset ("Z" for zero). So
// a folder that is not a repository, or a repository without commits, fails at the second
// step with git's status; a repository without user.email fails at ProjectActiveDays.
//
// There are no partial answers. Nothing is cached: every call runs every command again.
// Calls work on the calling thread, share nothing and may run side by side; they do not
// watch the context: once started, a call runs to its end.
//
// The record's fields keep the names the rest of the system knows them by.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "common/context.h"
#include "common/logger.h"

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

class ProjectDetailService {
 public:
  // `logger` is the base logger: each call's fetcher derives its own from it; the service
  // writes under the message key project_detail.
  explicit ProjectDetailService(const common::Logger& logger);

  // The detail of the project folder at `path` (see the steps above). A path holding a NUL
  // byte reads nothing: `project "<path>": holds a NUL byte`.
  absl::StatusOr<ProjectDetail> GetProjectDetail(const common::ContextPtr& ctx,
                                                 const std::string& path);

 private:
  const common::Logger base_;
  const common::Logger log_;
};

}  // namespace orvald::project_detail

#endif  // ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_PROJECT_DETAIL_H_
