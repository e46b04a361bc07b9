#include "orvald/internal/service/project_status_service.h"

#include <cstdint>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/str_format.h"
#include "common/rfc3339.h"
#include "orvald/internal/biz/code_statistics.h"
#include "orvald/internal/biz/user_projects.h"

namespace orvald::service {
namespace {

void ToWire(const biz::ProjectStatus& status, v1::ProjectStatus* pb) {
  pb->set_name(status.Name);
  pb->set_path(status.Path);
  pb->set_spend_time(absl::StrFormat("%dd", absl::ToInt64Hours(status.SpendTime) / 24));
  pb->set_commits(static_cast<int32_t>(status.Commits));
  pb->set_storage_in_bytes(status.StorageInBytes);
  pb->set_last_updated_timestamp(
      common::FormatRfc3339Nano(status.LastUpdated.time, status.LastUpdated.zone));
  pb->set_major_language(status.MajorLanguage);
}

}  // namespace

ProjectStatusService::ProjectStatusService(biz::ProjectStatusService* biz,
                                           const common::Logger& logger)
    : biz_(biz), log_(logger.WithMessageKey("service/projectstatus")) {}

grpc::Status ProjectStatusService::GetProjectStatus(grpc::ServerContext* call,
                                                    const v1::ProjectStatusRequest* request,
                                                    v1::ProjectStatusResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::ProjectStatusResponse* resp) {
                 absl::StatusOr<std::vector<biz::ProjectStatus>> statuses =
                     biz::UserProjectStatuses(*biz_, log_);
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
      [&](const common::ContextPtr&, v1::GetProjectStorageUsageResponse* resp) {
        absl::StatusOr<biz::StorageUsage> usage = biz::UserStorageUsage(*biz_, log_);
        if (!usage.ok()) return usage.status();
        for (const biz::LanguageStorage& group : usage->ByLanguage) {
          v1::UsedStorageAndLanguage* pb = resp->add_used_storage_and_language();
          pb->set_language(group.Language);
          pb->set_storage_in_bytes(group.StorageInBytes);
        }
        resp->set_all_storage_in_bytes_in_home(usage->AllStorageInBytesInHome);
        return absl::OkStatus();
      });
}

grpc::Status ProjectStatusService::GetCodeStatistics(grpc::ServerContext* call,
                                                     const v1::CodeStatsRequest* request,
                                                     v1::CodeStatsResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::CodeStatsResponse* resp) {
                 absl::StatusOr<git::RepoList> repos = biz::UserRepositories();
                 if (!repos.ok()) return repos.status();
                 absl::StatusOr<biz::CodeStatistics> computed =
                     biz::GetCodeStatistics(**repos, log_, biz_->facts(), biz_->stop());
                 if (!computed.ok()) return computed.status();
                 const biz::CodeStatistics& stats = *computed;
                 resp->set_lines_of_code(stats.LinesOfCode);
                 resp->set_files_changed(stats.FilesChanged);
                 resp->set_lines_of_code_change_percentage(stats.LinesOfCodeChangePercentage);
                 resp->set_file_changed_change_percentage(stats.FileChangedChangePercentage);
                 v1::FileWithMostChanges* file = resp->mutable_file_with_most_changes();
                 file->set_file_path(stats.FileWithMostChanges);
                 file->set_insert_count(static_cast<int32_t>(stats.MostChanges.Added));
                 file->set_delete_count(static_cast<int32_t>(stats.MostChanges.Deleted));
                 resp->set_date_of_last_commit(stats.DateOfLastCommit);
                 return absl::OkStatus();
               });
}

}  // namespace orvald::service
