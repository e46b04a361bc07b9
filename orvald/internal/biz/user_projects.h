#ifndef ORVALD_INTERNAL_BIZ_USER_PROJECTS_H_
#define ORVALD_INTERNAL_BIZ_USER_PROJECTS_H_

// The user's repositories, those found under the home folder (git::DiscoveryGitRepositories),
// and what the daemon reports over all of them: their statuses and the storage they use per
// major language.
//
// Failures (the texts reach the client in full):
//   get home directory: <cause>       (the cause begins with the same words, so they come
//                                      twice)
//   discovery git repos <cause>       (no colon)
//   statfs: <cause>
//   get project status: <a UserProjectStatuses failure>

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "common/logger.h"
#include "orvald/internal/biz/project_status.h"
#include "orvald/internal/git/discovery.h"

namespace orvald::biz {

// The repositories under the home folder, looked up now.
absl::StatusOr<git::RepoList> UserRepositories();

// The statuses of the user's repositories, newest first (ProjectStatusService::
// GetProjectStatuses, which logs on `log`).
absl::StatusOr<std::vector<ProjectStatus>> UserProjectStatuses(ProjectStatusService& statuses,
                                                               const common::Logger& log);

// The storage of the repositories with one major language (empty for those without one).
struct LanguageStorage {
  std::string Language;
  uint64_t StorageInBytes = 0;
};

struct StorageUsage {
  std::vector<LanguageStorage> ByLanguage;  // largest first
  // The space in use on the home folder's volume, reserved blocks included: block size x
  // (total blocks - blocks available to unprivileged users).
  uint64_t AllStorageInBytesInHome = 0;
};

// The sizes of `statuses` summed per major language, largest first (equal sums in no defined
// order).
std::vector<LanguageStorage> StorageByLanguage(const std::vector<ProjectStatus>& statuses);

// UserProjectStatuses's sizes per major language and the space in use on the home folder's
// volume. The home folder is looked up and measured first.
absl::StatusOr<StorageUsage> UserStorageUsage(ProjectStatusService& statuses,
                                              const common::Logger& log);

}  // namespace orvald::biz

#endif  // ORVALD_INTERNAL_BIZ_USER_PROJECTS_H_
