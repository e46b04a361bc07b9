/*
 * Answers a project detail request by running one business call inside Unary and moving its result
 * into the response. The path check is an argument of Unary, so it is evaluated before Unary
 * starts, while the business call sits in the lambda and waits for Unary to run it. The lambda
 * captures by reference, which relies on Unary running it before returning.
 */
#include "orvald/internal/service/project_detail_service.h"

#include <utility>

#include "common/status.h"
#include "orvald/internal/service/path_argument.h"

namespace orvald::service {

ProjectDetailGrpcService::ProjectDetailGrpcService(project_detail::ProjectDetailService* biz,
                                                   const common::Logger& logger)
    : biz_(biz), log_(logger.WithMessageKey("service/project_detail")) {}

grpc::Status ProjectDetailGrpcService::GetProjectDetail(
    grpc::ServerContext* call, const v1::GetProjectDetailRequest* request,
    v1::GetProjectDetailResponse* response) {
  // git -C "" or -C with a relative path would report on the daemon's own working folder.
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::GetProjectDetailResponse* resp) {
                 absl::StatusOr<project_detail::ProjectDetail> d =
                     biz_->GetProjectDetail(request->path());
                 // Returns before any field is set, so a failed call leaves the response
                 // untouched.
                 if (!d.ok()) return common::Annotate("get project detail", d.status());
                 // The result is local to this call and each string is read once, so its text can
                 // be moved out.
                 resp->set_project_name(std::move(d->ProjectName));
                 resp->set_is_active(d->IsActive);
                 resp->set_last_updated(std::move(d->LastUpdated));
                 resp->set_project_size_in_bytes(d->ProjectSizeInBytes);
                 resp->set_tracked_files_count(d->TrackedFilesCount);
                 resp->set_project_created_days_ago(d->ProjectCreatedDaysAgo);
                 resp->set_project_active_days(d->ProjectActiveDays);
                 // Add with a range appends, so the list equals the result only because the
                 // response starts empty.
                 resp->mutable_project_activity_by_day()->Add(d->ProjectActivityByDay.begin(),
                                                               d->ProjectActivityByDay.end());
                 resp->set_total_commits_by_author(d->TotalCommitsByAuthor);
                 resp->set_commits_by_author_last_week(d->CommitsByAuthorLastWeek);
                 resp->mutable_commits_by_day_in_last_week()->Add(
                     d->CommitsByDayInLastWeek.begin(), d->CommitsByDayInLastWeek.end());
                 resp->mutable_file_changed_by_day_in_last_week()->Add(
                     d->FileChangedByDayInLastWeek.begin(), d->FileChangedByDayInLastWeek.end());
                 // The reference is non-const so that each name can be moved.
                 for (std::string& name : d->ProficientLanguages) {
                   resp->add_proficient_languages(std::move(name));
                 }
                 return absl::OkStatus();
               },
               CheckClientPath(request->path()));
}

}  // namespace orvald::service
