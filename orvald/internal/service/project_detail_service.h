#ifndef ORVALD_INTERNAL_SERVICE_PROJECT_DETAIL_SERVICE_H_
#define ORVALD_INTERNAL_SERVICE_PROJECT_DETAIL_SERVICE_H_

// The ProjectDetailService handler object: GetProjectDetail turns the request's path into a
// project_detail::ProjectDetail and copies every field of it into the response. A path that
// is not absolute (the empty one included) is refused with INVALID_ARGUMENT before git runs
// (see path_argument.h). A failure reaches the client as "get project detail: <cause>"
// (UNKNOWN unless a deadline or a cancellation caused it; see server/handler.h). The handler
// holds nothing that changes, so any number of calls may run at once.

#include "common/logger.h"
#include "orvald/internal/biz/project_detail/project_detail.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/project_detail.grpc.pb.h"

namespace orvald::service {

class ProjectDetailGrpcService : public server::ServiceHandler<v1::ProjectDetailService::Service> {
 public:
  // REQUIRES: `biz` outlives the handler's calls. Writes under the message key
  // service/project_detail.
  ProjectDetailGrpcService(project_detail::ProjectDetailService* biz,
                           const common::Logger& logger);

  grpc::Status GetProjectDetail(grpc::ServerContext* call,
                                const v1::GetProjectDetailRequest* request,
                                v1::GetProjectDetailResponse* response) override;

 private:
  project_detail::ProjectDetailService* const biz_;
  const common::Logger log_;
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_PROJECT_DETAIL_SERVICE_H_
