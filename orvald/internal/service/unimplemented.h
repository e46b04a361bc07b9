/*
 * Builds one placeholder class per gRPC service, each being the generated service and the server's
 * Handler in one object. The server side gets at the generated half through grpc_service(), and a
 * call to a method nobody has overridden ends in server::Unimplemented with that method's name. A
 * macro writes the request/response methods, and the one streaming method is written by hand. The
 * macro is undefined at the end so that it does not leak into files including this header.
 */
#ifndef ORVALD_INTERNAL_SERVICE_UNIMPLEMENTED_H_
#define ORVALD_INTERNAL_SERVICE_UNIMPLEMENTED_H_

// The default handler object of each service: every method answers UNIMPLEMENTED
// "method <Name> not implemented". A service's handler object derives from its default and
// replaces the methods it implements, one by one.

#include "grpcpp/grpcpp.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"

namespace orvald::service {

// Expands to a whole member function, so its uses take no semicolon. #Method turns the name into
// the text of the reply: StartScan answers with Unimplemented("StartScan"). The macro adds v1::
// itself, so pass bare message names. Because of `override`, a method whose name or message types
// no longer match the generated service fails to compile instead of silently staying unreachable.
#define ORVALD_UNIMPLEMENTED_UNARY(Method, Request, Response)                       \
  grpc::Status Method(grpc::ServerContext*, const v1::Request*, v1::Response*) override { \
    return server::Unimplemented(#Method);                                           \
  }

class UnimplementedScanServer : public v1::Scan::Service, public server::Handler {
 public:
  // The object is its own gRPC service, so it has to stay alive as long as a server it is
  // registered with.
  grpc::Service* grpc_service() override { return this; }
  ORVALD_UNIMPLEMENTED_UNARY(StartScan, StartScanRequest, StartScanResponse)
  ORVALD_UNIMPLEMENTED_UNARY(CancelScan, CancelScanRequest, CancelScanResponse)
  grpc::Status ScanStatusStream(grpc::ServerContext*, const v1::ScanStatusStreamRequest*,
                                grpc::ServerWriter<v1::ScanStatusStreamEvent>*) override {
    // The macro's signature has a response where a stream has a writer, hence the method in full.
    // The name is a plain literal here and must be changed by hand along with the method. The
    // stream ends with the error status and no event.
    return server::Unimplemented("ScanStatusStream");
  }
  ORVALD_UNIMPLEMENTED_UNARY(FetchScanReport, FetchScanReportRequest, FetchScanReportResponse)
  ORVALD_UNIMPLEMENTED_UNARY(ScanXcode, ScanXcodeRequest, ScanXcodeResponse)
  ORVALD_UNIMPLEMENTED_UNARY(ScanSDKVersionManagersReclaimableItems,
                             ScanSDKVersionManagersReclaimableItemsRequest,
                             ScanSDKVersionManagersReclaimableItemsResponse)
};

// The bodies only return a status, so a clean call that is not overridden deletes nothing.
class UnimplementedCleanServer : public v1::Clean::Service, public server::Handler {
 public:
  grpc::Service* grpc_service() override { return this; }
  ORVALD_UNIMPLEMENTED_UNARY(CleanDependency, CleanDependencyRequest, CleanDependencyResponse)
  ORVALD_UNIMPLEMENTED_UNARY(CleanXcode, CleanXcodeRequest, CleanXcodeResponse)
  ORVALD_UNIMPLEMENTED_UNARY(CleanSDK, CleanSDKRequest, CleanSDKResponse)
};

// All of these are request/response calls, PollNetworkDownloadMetrics too: its client repeats the
// call rather than holding a stream open.
class UnimplementedMonitorServer : public v1::Monitor::Service, public server::Handler {
 public:
  grpc::Service* grpc_service() override { return this; }
  ORVALD_UNIMPLEMENTED_UNARY(GetDailyNetworkTraffic, GetDailyNetworkTrafficRequest,
                             GetDailyNetworkTrafficResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetNetworkSpeed, GetNetworkSpeedRequest, GetNetworkSpeedResponse)
  ORVALD_UNIMPLEMENTED_UNARY(PollNetworkDownloadMetrics, PollNetworkDownloadMetricsRequest,
                             PollNetworkDownloadMetricsResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetLocalIP, GetLocalIPRequest, GetLocalIPResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetPublicIP, GetPublicIPRequest, GetPublicIPResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetProxyIP, GetProxyIPRequest, GetProxyIPResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetCPUUsage, GetCPUUsageRequest, GetCPUUsageResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetMemoryUsage, GetMemoryUsageRequest, GetMemoryUsageResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetCPUTemperature, GetCPUTemperatureRequest,
                             GetCPUTemperatureResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetBatteryHealth, GetBatteryHealthRequest, GetBatteryHealthResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetBatteryLevel, GetBatteryLevelRequest, GetBatteryLevelResponse)
};

// The generated service is itself called ContributionService, unlike Scan, Clean and Monitor, so
// the base class reads ContributionService::Service.
class UnimplementedContributionServer : public v1::ContributionService::Service,
                                        public server::Handler {
 public:
  grpc::Service* grpc_service() override { return this; }
  ORVALD_UNIMPLEMENTED_UNARY(GetContributions, GetContributionsRequest, GetContributionsResponse)
};

class UnimplementedProjectStatusServer : public v1::ProjectStatusService::Service,
                                         public server::Handler {
 public:
  grpc::Service* grpc_service() override { return this; }
  // The first two methods use messages not named after them, such as CodeStatsRequest for
  // GetCodeStatistics, which is why the macro takes the message names as arguments instead of
  // deriving them.
  ORVALD_UNIMPLEMENTED_UNARY(GetProjectStatus, ProjectStatusRequest, ProjectStatusResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetCodeStatistics, CodeStatsRequest, CodeStatsResponse)
  ORVALD_UNIMPLEMENTED_UNARY(GetProjectStorageUsage, GetProjectStorageUsageRequest,
                             GetProjectStorageUsageResponse)
};

class UnimplementedProjectDetailServer : public v1::ProjectDetailService::Service,
                                        public server::Handler {
 public:
  grpc::Service* grpc_service() override { return this; }
  ORVALD_UNIMPLEMENTED_UNARY(GetProjectDetail, GetProjectDetailRequest, GetProjectDetailResponse)
};

#undef ORVALD_UNIMPLEMENTED_UNARY

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_UNIMPLEMENTED_H_
