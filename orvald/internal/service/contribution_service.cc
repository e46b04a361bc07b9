/*
 * Answers one request by giving three lookups a result slot each and gathering their failures in
 * one shared list. The slots are read only after the lookups have ended and the list has proved
 * empty, so the response is filled completely or not touched at all.
 */
#include "orvald/internal/service/contribution_service.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/str_join.h"
#include "common/status.h"
#include "common/task_group.h"

namespace orvald::service {

ContributionService::ContributionService(contribution::ContributionService* biz,
                                         const common::Logger& /*logger*/)
    : biz_(biz) {}

grpc::Status ContributionService::GetContributions(grpc::ServerContext* call,
                                                   const v1::GetContributionsRequest* request,
                                                   v1::GetContributionsResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetContributionsResponse* resp) {
                 absl::StatusOr<int64_t> total;
                 absl::StatusOr<int64_t> week;
                 absl::StatusOr<contribution::BestDayContributions> best;
                 std::mutex mu;
                 std::vector<std::string> failures;  // in the order the lookups ended
                 // Called once by each lookup after it has stored its result. The lock is needed
                 // because lookups on different threads may append at the same moment; the slots
                 // need none, since each has a single writer.
                 auto ended = [&](const absl::Status& status) {
                   if (status.ok()) return;
                   std::lock_guard lock(mu);
                   failures.emplace_back(status.message());
                 };
                 {
                   // Side by side on the process's pool; the handler's thread looks up the
                   // third, then takes whichever of the two no pool thread has taken.
                   common::TaskGroup lookups;
                   lookups.Run([&] {
                     total = biz_->GetTotalContributionsThisYear();
                     ended(total.status());
                   });
                   lookups.Run([&] {
                     week = biz_->GetContributionsThisWeek();
                     ended(week.status());
                   });
                   best = biz_->GetBestDayContributions();
                   ended(best.status());
                   // Both tasks hold references to the locals above, and from here on the slots
                   // and `failures` are read without the lock, so neither task may still be
                   // running.
                   lookups.Wait();
                 }
                 // An empty list means all three slots hold values, which the dereferences below
                 // rely on. Failures "a" then "b" give "a\nb"; the order can differ between calls.
                 if (!failures.empty()) return common::Error(absl::StrJoin(failures, "\n"));

                 resp->set_total_contributions(static_cast<int32_t>(*total));
                 resp->set_contributions_this_week(static_cast<int32_t>(*week));
                 resp->set_best_day_contributions(static_cast<int32_t>(best->Commits));
                 resp->set_best_day_date(best->Day);
                 return absl::OkStatus();
               });
}

}  // namespace orvald::service
