#ifndef ORVALD_INTERNAL_HTTP_GATEWAY_H_
#define ORVALD_INTERNAL_HTTP_GATEWAY_H_

// The daemon's calls over HTTP, as a gateway would serve them: each route runs the same
// handler object as its gRPC call (with no gRPC call context: the HTTP server has already
// admitted the peer, and the call gets the handlers' deadline), and answers the proto3 JSON
// mapping of the response (lowerCamelCase names, zero values included, 64-bit integers as
// strings). A failed call answers {"code": <gRPC code>, "message": "..."} with the HTTP
// status of its code (server/http_error.h).
//
//   GET  /v1/monitor/<call>              the eleven Monitor calls, at their annotated paths
//   POST /v1/scan/start                  StartScanRequest             -> StartScanResponse
//   POST /v1/scan/cancel                 CancelScanRequest            -> CancelScanResponse
//   GET  /v1/scan/status                 Server-Sent Events: one `data: <ScanStatusStreamEvent>`
//                                        per event until the scan's end (one event when no
//                                        scan runs); ends when the server stops
//   GET  /v1/scan/report                 FetchScanReportResponse
//   GET  /v1/scan/xcode                  ScanXcodeResponse
//   GET  /v1/scan/sdk                    ScanSDKVersionManagersReclaimableItemsResponse
//   POST /v1/clean/dependency            CleanDependencyRequest       -> CleanDependencyResponse
//   POST /v1/clean/xcode                 CleanXcodeRequest            -> CleanXcodeResponse
//   POST /v1/clean/sdk                   CleanSDKRequest              -> CleanSDKResponse
//   GET  /v1/insights/contributions      GetContributionsResponse
//   GET  /v1/insights/project-status     ProjectStatusResponse
//   GET  /v1/insights/storage            GetProjectStorageUsageResponse
//   GET  /v1/insights/code-statistics    ?repositoryId=ID             -> CodeStatsResponse
//   GET  /v1/insights/project-detail     ?path=/abs/path              -> GetProjectDetailResponse
//
// A POST body is the proto3 JSON of the request (empty: the empty request); GET parameters
// are the request's fields. An unknown field, or a body that is no such JSON, is
// INVALID_ARGUMENT (400). The three clean routes add what the disk says afterwards of every
// path they were asked to delete (common/still_there.h): "deleted" and "notDeleted", lists of
// paths (for SDK items, the folders of those removed directly).

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "httplib.h"
#include "orvald/internal/scanner/parallel_scanner.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"

namespace orvald::http {

// The handler objects the routes call; every one must outlive the server.
struct Services {
  v1::Scan::Service* scan = nullptr;
  scanner::ParallelProjectScanner* scanner = nullptr;  // the status stream's source
  v1::Clean::Service* clean = nullptr;
  v1::Monitor::Service* monitor = nullptr;
  v1::ContributionService::Service* contributions = nullptr;
  v1::ProjectStatusService::Service* project_status = nullptr;
  v1::ProjectDetailService::Service* project_detail = nullptr;
  // Counts every call a route makes (the event stream included).
  std::atomic<uint64_t>* calls_served = nullptr;
};

// Puts the routes above on `server`; the event streams end once `stopping` is requested.
void AddApiRoutes(httplib::Server& server, const Services& services, std::stop_token stopping);

}  // namespace orvald::http

#endif  // ORVALD_INTERNAL_HTTP_GATEWAY_H_
