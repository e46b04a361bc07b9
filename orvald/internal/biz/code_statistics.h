#ifndef ORVALD_INTERNAL_BIZ_CODE_STATISTICS_H_
#define ORVALD_INTERNAL_BIZ_CODE_STATISTICS_H_

// The user's recent coding activity over their repositories: lines changed in the last day,
// files changed in the last week, how both compare with earlier activity, and the file
// changed most in the last day. "The user" of a repository is whoever its user.email names.
//
// The commits and the files they changed come from each repository's kept facts
// (repo_facts::RepoFactsService), read again only when the repository changed; the
// repositories are gone through side by side on a bounded pool. The context is not watched.
// Failures of single repositories are logged and leave them out; the statistics themselves
// never fail.
//
// The record's field names are the system's vocabulary (upper camel case).

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "absl/time/civil_time.h"
#include "absl/status/statusor.h"
#include "common/logger.h"
#include "orvald/internal/biz/repo_facts/service.h"
#include "orvald/internal/git/changes.h"

namespace orvald::biz {

// Lines added, deleted and their sum, for one file.
struct LineChanges {
  uint64_t Added = 0;
  uint64_t Deleted = 0;
  uint64_t All = 0;
  bool operator==(const LineChanges&) const = default;
};

struct CodeStatistics {
  int32_t LinesOfCode = 0;   // lines added plus deleted by the user in the last day
  int32_t FilesChanged = 0;  // files changed by the user in the last 7 days, once per commit
  // 100 x (LinesOfCode / lines of the comparison day - 1); -1 when the comparison day has
  // none. In single precision.
  float LinesOfCodeChangePercentage = 0;
  // (FilesChanged / files of the 7 days before - 1) x 100; -1 when those 7 days have none.
  // In single precision.
  float FileChangedChangePercentage = 0;
  // The file with the most lines changed in the last day (its path as git tracks it; a
  // renamed file under its new name), with its changes summed over those commits; empty and
  // zero when no file changed.
  std::string FileWithMostChanges;
  LineChanges MostChanges;
  // The comparison day ("2024-05-14"): the latest of the 29 local dates before today on which
  // a repository had its last active day of the week before; "30 days ago" when none had.
  std::string DateOfLastCommit;
};

// The statistics over `repos`, in the order given, from the facts `facts` keeps (and with its
// clock). Logged on `log` at error level, each leaving a repository out:
//   get author email, <cause>
//   get commits in days, repo <repo>, <cause>
//   fetch line changed trend and date, <cause>
// Fails only when `stop`, the daemon's, is requested before the end (common::StoppingError()):
// no further repository is read then.
absl::StatusOr<CodeStatistics> GetCodeStatistics(const std::vector<std::string>& repos,
                                                 const common::Logger& log,
                                                 repo_facts::RepoFactsService* facts,
                                                 std::stop_token stop = {});

// The comparison day and its line total: the first of the local dates 1 to 29 days before
// `today` that `lines_by_date` holds ("2024-05-14" keys), with the sum of its totals
// (wrapping at 32 bits). None of them: 0 and "30 days ago".
std::pair<uint32_t, std::string> ComparisonDay(
    const std::map<std::string, std::vector<uint32_t>>& lines_by_date, absl::CivilDay today);

}  // namespace orvald::biz

#endif  // ORVALD_INTERNAL_BIZ_CODE_STATISTICS_H_
