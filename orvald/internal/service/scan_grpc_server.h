#ifndef ORVALD_INTERNAL_SERVICE_SCAN_GRPC_SERVER_H_
#define ORVALD_INTERNAL_SERVICE_SCAN_GRPC_SERVER_H_

// The Scan service's handler object: starting, cancelling and following project scans,
// fetching their reports, and listing the Xcode data and SDK versions that could go.

#include "orvald/internal/scan/sdk_scan_service.h"
#include "orvald/internal/scan/xcode_scan_service.h"
#include "orvald/internal/scanner/parallel_scanner.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/scan.grpc.pb.h"

namespace orvald::service {

class ScanGrpcServer : public server::ServiceHandler<v1::Scan::Service> {
 public:
  // The scanner and the services must outlive the server's calls. The scanner's state (status,
  // progress, last report) outlives client connections: one client can start a scan and
  // another follow it or fetch its report.
  ScanGrpcServer(scanner::ParallelProjectScanner* scan, scan::XcodeScanService* xcode,
                 scan::SDKVersionManagerScanService* sdk)
      : scan_(scan), xcode_(xcode), sdk_(sdk) {}

  // An empty (or absent) path scans the home folder; the reply is "OK" also when a scan was
  // already running and this one was ignored. Any other path must be absolute and hold no
  // NUL byte, else INVALID_ARGUMENT and nothing starts (see path_argument.h).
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
  // Measures every item on the calling thread; the five lists are filled in discovery order,
  // a kind that could not be gathered is empty. Always answers.
  grpc::Status ScanXcode(grpc::ServerContext* call, const v1::ScanXcodeRequest* request,
                         v1::ScanXcodeResponse* response) override;
  // Rust toolchains, then Node.js versions. Always answers.
  grpc::Status ScanSDKVersionManagersReclaimableItems(
      grpc::ServerContext* call, const v1::ScanSDKVersionManagersReclaimableItemsRequest* request,
      v1::ScanSDKVersionManagersReclaimableItemsResponse* response) override;

 private:
  scanner::ParallelProjectScanner* const scan_;
  scan::XcodeScanService* const xcode_;
  scan::SDKVersionManagerScanService* const sdk_;
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_SCAN_GRPC_SERVER_H_
