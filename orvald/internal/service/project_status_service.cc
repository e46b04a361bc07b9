/*
 * Answers three calls about the git repositories found below the home folder: their statuses,
 * their storage per language, and code statistics over all of them. Each call looks up the home
 * folder and discovers the repositories again, hands the list to the business layer and copies the
 * result into the response. The first two share ProjectStatuses, while GetCodeStatistics goes from
 * the discovered list straight to biz::GetCodeStatistics. The first step that fails ends the call
 * with its status, usually with the name of the step put in front.
 */
#include "orvald/internal/service/project_status_service.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "common/home.h"
#include "common/rfc3339.h"
#include "common/status.h"
#include "orvald/internal/biz/code_statistics.h"
#include "orvald/internal/git/discovery.h"

namespace orvald::service {
namespace {

// The repositories under the home folder.
absl::StatusOr<git::RepoList> UserRepositories(const common::ContextPtr& ctx) {
  absl::StatusOr<std::string> home = common::HomeDir();
  if (!home.ok()) {
    // The prefix is applied twice, as it also is in GetProjectStorageUsage, so a home folder that
    // can't be found gives the client the same text from every call here.
    return common::Annotate("get home directory",
                            common::Annotate("get home directory", home.status()));
  }
  absl::StatusOr<git::RepoList> repos = git::DiscoveryGitRepositories(*home);
  if (!repos.ok()) {
    // Annotate sets a colon after the step's name; this text is joined with a space only, so Wrap
    // is given the finished message.
    return common::Wrap(repos.status(),
                        absl::StrCat("discovery git repos ", repos.status().message()));
  }
  return repos;
}

// Bytes in use on the volume holding `path`, reserved blocks included.
absl::StatusOr<uint64_t> UsedBytesOnVolume(const std::string& path) {
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) != 0) {
    // errno is read right after the failed call, before another library call can overwrite it.
    return common::Annotate("statfs", common::Error(common::ErrnoText(errno)));
  }
  // Block counts are in units of f_frsize, and the cast makes the product 64 bits wide. With
  // 4096-byte blocks, 1000 in total and 300 available, the result is 700 x 4096 = 2867200.
  return static_cast<uint64_t>(fs.f_frsize) * (fs.f_blocks - fs.f_bavail);
}

void ToWire(const biz::ProjectStatus& status, v1::ProjectStatus* pb) {
  pb->set_name(status.Name);
  pb->set_path(status.Path);
  // Both steps drop the remainder: 71 hours give 71 / 24 = 2, so "2d", and anything under 24 hours
  // gives "0d".
  pb->set_spend_time(absl::StrFormat("%dd", absl::ToInt64Hours(status.SpendTime) / 24));
  pb->set_commits(static_cast<int32_t>(status.Commits));
  pb->set_storage_in_bytes(status.StorageInBytes);
  // The commit's own zone is passed along with the time, so the text keeps the offset the commit
  // was made in.
  pb->set_last_updated_timestamp(
      common::FormatRfc3339Nano(status.LastUpdated.time, status.LastUpdated.zone));
  pb->set_major_language(status.MajorLanguage);
}

}  // namespace

ProjectStatusService::ProjectStatusService(biz::ProjectStatusService* biz,
                                           const common::Logger& logger)
    : biz_(biz), log_(logger.WithMessageKey("service/projectstatus")) {}

absl::StatusOr<std::vector<biz::ProjectStatus>> ProjectStatusService::ProjectStatuses(
    const common::ContextPtr& ctx) const {
  absl::StatusOr<git::RepoList> repos = UserRepositories(ctx);
  if (!repos.ok()) return repos.status();
  // The first star opens the StatusOr, the second reaches the list behind the RepoList handle; the
  // local `repos` keeps that list alive during the call.
  return biz_->GetProjectStatuses(ctx, **repos, log_);
}

grpc::Status ProjectStatusService::GetProjectStatus(grpc::ServerContext* call,
                                                    const v1::ProjectStatusRequest* request,
                                                    v1::ProjectStatusResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::ProjectStatusResponse* resp) {
                 absl::StatusOr<std::vector<biz::ProjectStatus>> statuses =
                     ProjectStatuses(ctx);
                 if (!statuses.ok()) return statuses.status();
                 for (const biz::ProjectStatus& status : *statuses) {
                   ToWire(status, resp->add_projects());
                 }
                 return absl::OkStatus();
               });
}

grpc::Status ProjectStatusService::GetProjectStorageUsage(
    grpc::ServerContext* call, const v1::GetProjectStorageUsageRequest* request,
    v1::GetProjectStorageUsageResponse* response) {
  return Unary(
      call, request, response,
      [&](const common::ContextPtr& ctx, v1::GetProjectStorageUsageResponse* resp) {
        absl::StatusOr<std::string> home = common::HomeDir();
        if (!home.ok()) {
          return common::Annotate("get home directory",
                                  common::Annotate("get home directory", home.status()));
        }
        // Read before the repositories are gathered, so a volume that can't be read ends the call
        // without that work.
        absl::StatusOr<uint64_t> used = UsedBytesOnVolume(*home);
        if (!used.ok()) return used.status();
        absl::StatusOr<std::vector<biz::ProjectStatus>> statuses = ProjectStatuses(ctx);
        if (!statuses.ok()) return common::Annotate("get project status", statuses.status());

        std::map<std::string, uint64_t> by_language;
        for (const biz::ProjectStatus& status : *statuses) {
          // operator[] starts a new language at zero, and an empty language is a key like any
          // other.
          by_language[status.MajorLanguage] += status.StorageInBytes;
        }
        // A map is ordered by its keys and can't be sorted by value, so the sums are copied into a
        // vector first.
        std::vector<std::pair<std::string, uint64_t>> groups(by_language.begin(),
                                                             by_language.end());
        // Largest sum first. std::sort is not stable, so languages with equal sums come in no
        // fixed order.
        std::sort(groups.begin(), groups.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [language, bytes] : groups) {
          v1::UsedStorageAndLanguage* pb = resp->add_used_storage_and_language();
          pb->set_language(language);
          pb->set_storage_in_bytes(bytes);
        }
        // This figure covers the whole volume, other files included, so it is not the sum of the
        // groups above.
        resp->set_all_storage_in_bytes_in_home(*used);
        return absl::OkStatus();
      });
}

grpc::Status ProjectStatusService::GetCodeStatistics(grpc::ServerContext* call,
                                                     const v1::CodeStatsRequest* request,
                                                     v1::CodeStatsResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::CodeStatsResponse* resp) {
                 absl::StatusOr<git::RepoList> repos = UserRepositories(ctx);
                 if (!repos.ok()) return repos.status();
                 // The facts and the stop signal are the business service's own, so this call
                 // shares them with the status calls.
                 absl::StatusOr<biz::CodeStatistics> computed =
                     biz::GetCodeStatistics(ctx, **repos, log_, biz_->facts(), biz_->stop());
                 if (!computed.ok()) return computed.status();
                 const biz::CodeStatistics& stats = *computed;
                 resp->set_lines_of_code(stats.LinesOfCode);
                 resp->set_files_changed(stats.FilesChanged);
                 resp->set_lines_of_code_change_percentage(stats.LinesOfCodeChangePercentage);
                 resp->set_file_changed_change_percentage(stats.FileChangedChangePercentage);
                 // The mutable accessor makes the submessage present even when the path is empty
                 // and both counts are zero.
                 v1::FileWithMostChanges* file = resp->mutable_file_with_most_changes();
                 file->set_file_path(stats.FileWithMostChanges);
                 file->set_insert_count(static_cast<int32_t>(stats.MostChanges.Added));
                 file->set_delete_count(static_cast<int32_t>(stats.MostChanges.Deleted));
                 resp->set_date_of_last_commit(stats.DateOfLastCommit);
                 return absl::OkStatus();
               });
}

}  // namespace orvald::service
