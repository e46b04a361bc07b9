#ifndef ORVALD_INTERNAL_SERVICE_CLEAN_GRPC_SERVER_H_
#define ORVALD_INTERNAL_SERVICE_CLEAN_GRPC_SERVER_H_

// The Clean service's handler object: deletes the project dependency folders, Xcode items and
// SDK versions a client picked. Every path to delete must be absolute: one that is not (the
// empty one included) refuses the whole call with INVALID_ARGUMENT before anything is deleted
// (see path_argument.h). Otherwise no call fails: every problem is logged and shows only in
// the total or in an item's `cleaned` flag.

#include "common/logger.h"
#include "orvald/internal/biz/clean_service.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/clean.grpc.pb.h"

namespace orvald::service {

class CleanGrpcServer : public server::ServiceHandler<v1::Clean::Service> {
 public:
  // `clean` must outlive the server's calls. Logs with `logger`, messages under the key
  // "service/clean".
  CleanGrpcServer(biz::CleanService* clean, const common::Logger& logger);

  // completed true, an empty message and the bytes counted in the deleted trees.
  grpc::Status CleanDependency(grpc::ServerContext* call, const v1::CleanDependencyRequest* request,
                               v1::CleanDependencyResponse* response) override;
  // One report per item deleted or tried, in the order the deletions finished.
  grpc::Status CleanXcode(grpc::ServerContext* call, const v1::CleanXcodeRequest* request,
                          v1::CleanXcodeResponse* response) override;
  // One report per item, in request order, one item after another on the calling thread:
  // a folder deleted directly, or a rustup toolchain or nvm Node.js version uninstalled by
  // its manager. An item whose reclaim type or manager is unknown, or whose detail record is
  // missing, is reported not cleaned. The path of a remove-directly record must be absolute.
  grpc::Status CleanSDK(grpc::ServerContext* call, const v1::CleanSDKRequest* request,
                        v1::CleanSDKResponse* response) override;

 private:
  // Whether the item was cleaned; logs why not.
  bool CleanSDKItem(const v1::SDKVersionManagersReclaimableItem& item) const;

  biz::CleanService* const clean_;
  const common::Logger log_;  // message key "service/clean"
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_CLEAN_GRPC_SERVER_H_
