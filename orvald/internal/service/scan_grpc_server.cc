/*
 * Takes the scan calls from gRPC and passes them to the scanners behind scan_, xcode_ and sdk_,
 * turning their results into wire messages. Starting, cancelling, watching and fetching the report
 * all go to the same scan_, so these calls act on shared scan state. Calls with a single answer
 * run through Unary; the status stream does its own admission and error conversion, since it
 * writes many messages.
 */
#include "orvald/internal/service/scan_grpc_server.h"

#include <string>

#include "common/home.h"
#include "orvald/internal/service/path_argument.h"
#include "orvald/internal/service/reclaim_pb.h"
#include "orvald/internal/service/scan_pb.h"

namespace orvald::service {

grpc::Status ScanGrpcServer::StartScan(grpc::ServerContext* call,
                                       const v1::StartScanRequest* request,
                                       v1::StartScanResponse* response) {
  // The empty path stands for the home folder; any other must be absolute, or the scan would
  // walk, measure and run git below the daemon's own working folder.
  const std::string& asked = request->options().path();
  // The path check is worked out before Unary is entered and handed over as its last argument. An
  // empty path passes as OK there and is replaced by the home folder inside the handler.
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::StartScanResponse* resp) -> absl::Status {
                 // A copy, because the request is const and an empty path is filled in below.
                 std::string path = request->options().path();
                 if (path.empty()) {
                   absl::StatusOr<std::string> home = common::HomeDir();
                   if (!home.ok()) return home.status();
                   path = *std::move(home);
                 }
                 if (absl::Status s = scan_->StartScan({.path = path}); !s.ok()) return s;
                 // Set only once StartScan has reported no error.
                 resp->set_message("OK");
                 return absl::OkStatus();
               },
               asked.empty() ? grpc::Status::OK : CheckClientPath(asked));
}

grpc::Status ScanGrpcServer::CancelScan(grpc::ServerContext* call,
                                        const v1::CancelScanRequest* request,
                                        v1::CancelScanResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::CancelScanResponse* resp) -> absl::Status {
                 // StopScan gives nothing back that is looked at, so the answer is always "OK".
                 scan_->StopScan();
                 resp->set_message("OK");
                 return absl::OkStatus();
               });
}

grpc::Status ScanGrpcServer::ScanStatusStream(
    grpc::ServerContext* call, const v1::ScanStatusStreamRequest*,
    grpc::ServerWriter<v1::ScanStatusStreamEvent>* writer) {
  // Unary is not used here, so admission has to be asked for explicitly, before anything is
  // subscribed.
  if (grpc::Status refused = Admit(call); !refused.ok()) return refused;
  // The stream has no deadline of ours; it ends when the client goes away.
  const common::ContextPtr ctx = common::Context::WithCancelProbe(common::Context::Background(),
                                                          [call] { return call->IsCancelled(); });
  absl::StatusOr<std::unique_ptr<scanner::StatusStream>> events =
      scan_->ScanStatusEventChannel(ctx);
  if (!events.ok()) return server::ToGrpcStatus(events.status());
  // Events are forwarded one at a time in the order received; an empty optional ends the loop and
  // the stream closes with OK.
  while (std::optional<scanner::ScanStatusEvent> event = (*events)->Receive()) {
    // Write returns false once the stream is broken, and no later write could succeed, so the loop
    // stops there.
    if (!writer->Write(ToPbStatusEvent(*event))) {
      return grpc::Status(grpc::StatusCode::CANCELLED, "send status event: stream closed");
    }
  }
  return grpc::Status::OK;
}

grpc::Status ScanGrpcServer::FetchScanReport(grpc::ServerContext* call,
                                             const v1::FetchScanReportRequest* request,
                                             v1::FetchScanReportResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::FetchScanReportResponse* resp) -> absl::Status {
                 // Without a report the conversion yields nothing: report_ready stays false, the
                 // report stays unset and the call still succeeds, so a client can simply ask
                 // again.
                 if (std::optional<v1::FetchScanReportResponse::ScanReport> pb =
                         ToPbScanReport(scan_->FetchScanReport())) {
                   resp->set_report_ready(true);
                   *resp->mutable_report() = *std::move(pb);
                 }
                 return absl::OkStatus();
               });
}

grpc::Status ScanGrpcServer::ScanXcode(grpc::ServerContext* call,
                                       const v1::ScanXcodeRequest* request,
                                       v1::ScanXcodeResponse* response) {
  // The scan runs inside the call and its result has no error to pass on, so empty lists are the
  // answer when nothing is found.
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::ScanXcodeResponse* resp) -> absl::Status {
                 *resp = ToPbScanXcodeResponse(xcode_->SyncScan());
                 return absl::OkStatus();
               });
}

grpc::Status ScanGrpcServer::ScanSDKVersionManagersReclaimableItems(
    grpc::ServerContext* call, const v1::ScanSDKVersionManagersReclaimableItemsRequest* request,
    v1::ScanSDKVersionManagersReclaimableItemsResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&,
                   v1::ScanSDKVersionManagersReclaimableItemsResponse* resp) -> absl::Status {
                 // The items go out in the order Scan gives them, each through ToPbSDKItem; no
                 // items means an empty list and OK.
                 for (const scan::SDKReclaimableItem& item : sdk_->Scan()) {
                   *resp->add_sdk_version_managers_reclaimable_items() = ToPbSDKItem(item);
                 }
                 return absl::OkStatus();
               });
}

}  // namespace orvald::service
