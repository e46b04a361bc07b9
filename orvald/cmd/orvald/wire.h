#ifndef ORVALD_CMD_ORVALD_WIRE_H_
#define ORVALD_CMD_ORVALD_WIRE_H_

// The wiring step: builds every component of the daemon in its fixed order, then the gRPC
// server over the six handler objects, the HTTP server over the same objects when it is
// configured, then the application frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "absl/status/statusor.h"
#include "common/logger.h"
#include "conf.pb.h"
#include "orvald/cmd/orvald/wiring.h"
#include "orvald/internal/server/app.h"
#include "orvald/internal/server/grpc_server.h"
#include "orvald/internal/server/http_server.h"
#include "orvald/internal/biz/clean_service.h"
#include "orvald/internal/biz/contribution/contribution.h"
#include "orvald/internal/biz/monitor/cpu_monitor.h"
#include "orvald/internal/biz/monitor/memory_monitor.h"
#include "orvald/internal/biz/monitor/network_monitor.h"
#include "orvald/internal/biz/monitor/network_service.h"
#include "orvald/internal/biz/monitor/sensors.h"
#include "orvald/internal/biz/ip/ip.h"
#include "orvald/internal/biz/project_detail/project_detail.h"
#include "orvald/internal/biz/project_status.h"
#include "orvald/internal/biz/repo_facts/service.h"
#include "orvald/internal/data/data.h"
#include "orvald/internal/scan/sdk_scan_service.h"
#include "orvald/internal/scan/xcode_scan_service.h"
#include "orvald/internal/scanner/parallel_scanner.h"
#include "orvald/internal/service/clean_grpc_server.h"
#include "orvald/internal/service/contribution_service.h"
#include "orvald/internal/service/monitor_service.h"
#include "orvald/internal/service/project_detail_service.h"
#include "orvald/internal/service/project_status_service.h"
#include "orvald/internal/service/scan_grpc_server.h"

namespace orvald {

// Everything the wiring step built. Components live until the daemon is destroyed; their
// background work ends, and the databases close, with Cleanup().
class Daemon {
 public:
  server::App& app() { return *app_; }

  // The combined clean-up, in reverse order of construction.
  void Cleanup() { wiring_.Cleanup(); }

 private:
  friend absl::StatusOr<std::unique_ptr<Daemon>> Wire(const conf::Server&, const conf::Data&,
                                                      const conf::Monitor&, const conf::Scan&,
                                                      common::Logger, server::AppInfo,
                                                      platform::host::ServiceNotifier);
  Wiring wiring_;
  // The daemon's stop, requested by the frame when it begins to stop: long-running work that
  // the components do for calls gives up then.
  std::stop_source lifetime_;
  std::unique_ptr<scanner::ParallelProjectScanner> scan_;                         // step 1
  std::unique_ptr<scan::XcodeScanService> xcode_;                                 // step 2
  std::unique_ptr<scan::SDKVersionManagerScanService> sdk_;                       // step 3
  std::unique_ptr<service::ScanGrpcServer> scan_grpc_;                            // step 4
  std::unique_ptr<biz::CleanService> clean_;                                      // step 5
  std::unique_ptr<service::CleanGrpcServer> clean_grpc_;                          // step 5
  std::unique_ptr<monitor::CPUMonitor> cpu_;                                      // step 6
  std::unique_ptr<monitor::MemoryMonitor> memory_;                                // step 7
  std::unique_ptr<monitor::Sensors> sensors_;                                     // step 8
  std::unique_ptr<data::Database> tsdb_;                                          // step 9
  std::unique_ptr<data::Database> db_;                                            // step 10
  std::unique_ptr<monitor::NetworkMonitor> network_monitor_;                      // step 11
  std::unique_ptr<monitor::NetworkService> network_service_;                      // step 12
  std::unique_ptr<ip::PublicIPInfoClient> public_ip_;                             // step 13
  std::unique_ptr<ip::ProxyIPInfoClient> proxy_ip_;                               // step 13
  std::unique_ptr<ip::CountryReader> country_;                                    // step 14
  std::unique_ptr<platform::power::PowerSupplies> power_;                         // step 15
  std::unique_ptr<service::MonitorService> monitor_;                              // step 15
  std::unique_ptr<repo_facts::RepoFactsService> repo_facts_;                     // step 16
  std::unique_ptr<contribution::ContributionService> contribution_biz_;          // step 16
  std::unique_ptr<service::ContributionService> contribution_;                    // step 16
  std::unique_ptr<biz::ProjectStatusService> project_status_biz_;                 // step 17
  std::unique_ptr<service::ProjectStatusService> project_status_;                 // step 17
  std::unique_ptr<project_detail::ProjectDetailService> project_detail_biz_;      // step 18
  std::unique_ptr<service::ProjectDetailGrpcService> project_detail_;             // step 18
  std::unique_ptr<server::GrpcServer> grpc_;                                      // step 19
  std::atomic<uint64_t> http_calls_{0};                                           // step 20
  std::unique_ptr<server::HttpServer> http_;                                      // step 20
  std::unique_ptr<server::App> app_;                                              // step 21
};

// On failure, the clean-ups of the steps already built have run. The frame tells `notifier`
// when the daemon is ready and when it stops.
absl::StatusOr<std::unique_ptr<Daemon>> Wire(const conf::Server& server, const conf::Data& data,
                                              const conf::Monitor& monitor, const conf::Scan& scan,
                                              common::Logger logger, server::AppInfo info,
                                              platform::host::ServiceNotifier notifier = {});

}  // namespace orvald

#endif  // ORVALD_CMD_ORVALD_WIRE_H_
