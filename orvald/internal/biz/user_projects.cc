/*
 * Finds the repositories under the home folder, gets their statuses and sums their sizes per
 * language. UserStorageUsage builds on UserProjectStatuses, which builds on UserRepositories, and
 * each returns the first failure it meets. Nothing is cached here, so each call looks up the home
 * folder anew.
 */
#include "orvald/internal/biz/user_projects.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "absl/strings/str_cat.h"
#include "common/home.h"
#include "common/status.h"

namespace orvald::biz {
namespace {

// The home folder, looked up now.
absl::StatusOr<std::string> Home() {
  absl::StatusOr<std::string> home = common::HomeDir();
  if (!home.ok()) {
    // Both layers are part of the text that clients receive; dropping one changes it.
    return common::Annotate("get home directory",
                            common::Annotate("get home directory", home.status()));
  }
  return home;
}

// Bytes in use on the volume holding `path`, reserved blocks included.
absl::StatusOr<uint64_t> UsedBytesOnVolume(const std::string& path) {
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) != 0) {
    return common::Annotate("statfs", common::Error(common::ErrnoText(errno)));
  }
  // f_bavail leaves out the reserved blocks, so they count as used: of 1000 blocks of 4096 bytes
  // with 100 available, 900 x 4096 = 3686400. The cast makes the product 64 bits wide.
  return static_cast<uint64_t>(fs.f_frsize) * (fs.f_blocks - fs.f_bavail);
}

}  // namespace

absl::StatusOr<git::RepoList> UserRepositories() {
  absl::StatusOr<std::string> home = Home();
  if (!home.ok()) return home.status();
  absl::StatusOr<git::RepoList> repos = git::DiscoveryGitRepositories(*home);
  if (!repos.ok()) {
    return common::Wrap(repos.status(),
                        absl::StrCat("discovery git repos ", repos.status().message()));
  }
  return repos;
}

absl::StatusOr<std::vector<ProjectStatus>> UserProjectStatuses(ProjectStatusService& statuses,
                                                               const common::Logger& log) {
  absl::StatusOr<git::RepoList> repos = UserRepositories();
  if (!repos.ok()) return repos.status();
  return statuses.GetProjectStatuses(**repos, log);
}

std::vector<LanguageStorage> StorageByLanguage(const std::vector<ProjectStatus>& statuses) {
  std::map<std::string, uint64_t> by_language;
  for (const ProjectStatus& status : statuses) {
    // A language seen for the first time starts at zero. The empty name is a group like any other.
    by_language[status.MajorLanguage] += status.StorageInBytes;
  }
  std::vector<LanguageStorage> groups;
  groups.reserve(by_language.size());
  for (const auto& [language, bytes] : by_language) groups.push_back({language, bytes});
  std::sort(groups.begin(), groups.end(), [](const LanguageStorage& a, const LanguageStorage& b) {
    return a.StorageInBytes > b.StorageInBytes;
  });
  return groups;
}

absl::StatusOr<StorageUsage> UserStorageUsage(ProjectStatusService& statuses,
                                              const common::Logger& log) {
  absl::StatusOr<std::string> home = Home();
  if (!home.ok()) return home.status();
  // Measured before the repositories are searched, so a missing home folder fails here, although
  // the search would just find nothing.
  absl::StatusOr<uint64_t> used = UsedBytesOnVolume(*home);
  if (!used.ok()) return used.status();
  absl::StatusOr<std::vector<ProjectStatus>> all = UserProjectStatuses(statuses, log);
  // Only this failure gets a prefix; those of the home folder and the volume are returned as they
  // are.
  if (!all.ok()) return common::Annotate("get project status", all.status());
  return StorageUsage{.ByLanguage = StorageByLanguage(*all), .AllStorageInBytesInHome = *used};
}

}  // namespace orvald::biz
