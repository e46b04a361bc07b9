#include "orvald/internal/service/scan_grpc_server.h"

#include <string>

#include "common/home.h"
#include "orvald/internal/scanner/pb.h"

namespace orvald::service {

using server::ContextPtr;

grpc::Status ScanGrpcServer::StartScan(grpc::ServerContext* call,
                                       const v1::StartScanRequest* request,
                                       v1::StartScanResponse* response) {
  return Unary(call, request, response,
               [&](const ContextPtr& ctx, v1::StartScanResponse* resp) -> absl::Status {
                 std::string path = request->options().path();
                 if (path.empty()) {
                   absl::StatusOr<std::string> home = common::HomeDir();
                   if (!home.ok()) return home.status();
                   path = *std::move(home);
                 }
                 if (absl::Status s = scan_->StartScan(ctx, {.path = path}); !s.ok()) return s;
                 resp->set_message("OK");
                 return absl::OkStatus();
               });
}

grpc::Status ScanGrpcServer::CancelScan(grpc::ServerContext* call,
                                        const v1::CancelScanRequest* request,
                                        v1::CancelScanResponse* response) {
  return Unary(call, request, response,
               [&](const ContextPtr& ctx, v1::CancelScanResponse* resp) -> absl::Status {
                 if (absl::Status s = scan_->CancelScan(ctx); !s.ok()) return s;
                 resp->set_message("OK");
                 return absl::OkStatus();
               });
}

grpc::Status ScanGrpcServer::ScanStatusStream(
    grpc::ServerContext* call, const v1::ScanStatusStreamRequest*,
    grpc::ServerWriter<v1::ScanStatusStreamEvent>* writer) {
  // The stream has no deadline of ours; it ends when the client goes away.
  const ContextPtr ctx = common::Context::WithCancelProbe(common::Context::Background(),
                                                          [call] { return call->IsCancelled(); });
  absl::StatusOr<std::unique_ptr<scanner::ScanStatusEvents>> events =
      scan_->GetScanStatusStreamEventChannel(ctx);
  if (!events.ok()) return server::ToGrpcStatus(events.status());
  while (std::optional<scanner::ScanStatusEvent> event = (*events)->Receive()) {
    v1::ScanStatusStreamEvent pb;
    pb.set_status(scanner::ToPbScanStatus(event->status));
    pb.set_scanned_files(event->scanned_files);
    pb.set_current_file(event->current_file);
    pb.set_discovered_projects(event->discovered_projects);
    pb.set_reclaimable_bytes(event->reclaimable_bytes);
    if (!writer->Write(pb)) {
      return grpc::Status(grpc::StatusCode::CANCELLED, "send status event: stream closed");
    }
  }
  return grpc::Status::OK;
}

grpc::Status ScanGrpcServer::FetchScanReport(grpc::ServerContext* call,
                                             const v1::FetchScanReportRequest* request,
                                             v1::FetchScanReportResponse* response) {
  return Unary(call, request, response,
               [&](const ContextPtr& ctx, v1::FetchScanReportResponse* resp) -> absl::Status {
                 absl::StatusOr<v1::FetchScanReportResponse> reply = scan_->FetchScanReport(ctx);
                 if (!reply.ok()) return reply.status();
                 *resp = *std::move(reply);
                 return absl::OkStatus();
               });
}

}  // namespace orvald::service
