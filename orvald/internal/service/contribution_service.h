#ifndef ORVALD_INTERNAL_SERVICE_CONTRIBUTION_SERVICE_H_
#define ORVALD_INTERNAL_SERVICE_CONTRIBUTION_SERVICE_H_

// The ContributionService handler object: the user's commits of the last year and week, and
// the best day of the last year, from biz/contribution. It holds no state beyond the business
// service, which guards itself, so any number of calls may run at once. Every call runs
// through Unary (server/handler.h): its error text reaches the client in full.

#include "common/logger.h"
#include "orvald/internal/biz/contribution/contribution.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/projects.grpc.pb.h"

namespace orvald::service {

class ContributionService : public server::ServiceHandler<v1::ContributionService::Service> {
 public:
  // REQUIRES: `biz` outlives the service's calls. The handler writes no records of its own
  // (the business service logs what goes wrong); `logger` keeps its constructor in line with
  // the other handler objects.
  ContributionService(contribution::ContributionService* biz, const common::Logger& logger);

  // Runs the three lookups side by side and waits for all of them. Any failure fails the
  // call, with the messages of every failed lookup joined by "\n" in the order the lookups
  // ended; no partial response. Counts are narrowed to 32 bits as the wire carries them.
  grpc::Status GetContributions(grpc::ServerContext* call,
                                const v1::GetContributionsRequest* request,
                                v1::GetContributionsResponse* response) override;

 private:
  contribution::ContributionService* const biz_;
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_CONTRIBUTION_SERVICE_H_
