#ifndef ORVALD_INTERNAL_SERVICE_PROJECT_STATUS_SERVICE_H_
#define ORVALD_INTERNAL_SERVICE_PROJECT_STATUS_SERVICE_H_

// The ProjectStatusService handler object: the status of each of the user's repositories,
// their storage per major language, and the user's recent code statistics, from
// biz/user_projects.h and biz/code_statistics.h; this file only turns them into messages. The
// handler keeps no state of its own; the business service caches statuses for 60 seconds and
// guards itself, so any number of calls may run at once. Every call runs through Unary
// (server/handler.h), but none of the work watches the call's deadline. The failures' texts
// (see biz/user_projects.h) reach the client in full. Single repositories that fail are logged
// and left out (see biz/project_status.h and biz/code_statistics.h).

#include "common/logger.h"
#include "orvald/internal/biz/project_status.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/projectstatus.grpc.pb.h"

namespace orvald::service {

class ProjectStatusService : public server::ServiceHandler<v1::ProjectStatusService::Service> {
 public:
  // REQUIRES: `biz` outlives the service's calls. Logs with `logger`, messages under the key
  // "service/projectstatus".
  ProjectStatusService(biz::ProjectStatusService* biz, const common::Logger& logger);

  // One status per repository with the user's commits, newest last commit first:
  // spend_time is the whole days in the estimate ("3d"), last_updated_timestamp RFC 3339 in
  // the commit's own offset ("Z" for zero), with a fraction only when there is one.
  grpc::Status GetProjectStatus(grpc::ServerContext* call,
                                const v1::ProjectStatusRequest* request,
                                v1::ProjectStatusResponse* response) override;

  // GetProjectStatus's sizes summed per major language (repositories without one form a
  // group with an empty name), largest first; and the space in use on the home folder's
  // volume, reserved blocks included: block size x (total blocks - blocks available to
  // unprivileged users).
  grpc::Status GetProjectStorageUsage(grpc::ServerContext* call,
                                      const v1::GetProjectStorageUsageRequest* request,
                                      v1::GetProjectStorageUsageResponse* response) override;

  // biz::GetCodeStatistics over every repository of the user; the request's repository_id is
  // not looked at.
  grpc::Status GetCodeStatistics(grpc::ServerContext* call, const v1::CodeStatsRequest* request,
                                 v1::CodeStatsResponse* response) override;

 private:
  biz::ProjectStatusService* const biz_;
  const common::Logger log_;
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_PROJECT_STATUS_SERVICE_H_
