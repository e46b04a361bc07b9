#ifndef ORVALD_INTERNAL_SERVICE_SCAN_GRPC_SERVER_H_
#define ORVALD_INTERNAL_SERVICE_SCAN_GRPC_SERVER_H_

// The Scan service's handler object: starting, cancelling and following project scans and
// fetching their reports. The Xcode and version-manager scans still answer UNIMPLEMENTED.

#include "orvald/internal/biz/scan_service.h"
#include "orvald/internal/service/unimplemented.h"

namespace orvald::service {

class ScanGrpcServer : public UnimplementedScanServer {
 public:
  // `scan` must outlive the server's calls.
  explicit ScanGrpcServer(biz::ScanService* scan) : scan_(scan) {}

  // An empty (or absent) path scans the home folder; the reply is "OK" also when a scan was
  // already running and this one was ignored.
  grpc::Status StartScan(grpc::ServerContext* call, const v1::StartScanRequest* request,
                         v1::StartScanResponse* response) override;
  grpc::Status CancelScan(grpc::ServerContext* call, const v1::CancelScanRequest* request,
                          v1::CancelScanResponse* response) override;
  // One event every 50 ms until the event showing the scan ended, or a single event when no
  // scan runs; ends early when the client goes away.
  grpc::Status ScanStatusStream(grpc::ServerContext* call,
                                const v1::ScanStatusStreamRequest* request,
                                grpc::ServerWriter<v1::ScanStatusStreamEvent>* writer) override;
  grpc::Status FetchScanReport(grpc::ServerContext* call,
                               const v1::FetchScanReportRequest* request,
                               v1::FetchScanReportResponse* response) override;

 private:
  biz::ScanService* const scan_;
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_SCAN_GRPC_SERVER_H_
