#ifndef ORVALD_INTERNAL_SERVICE_MONITOR_SERVICE_H_
#define ORVALD_INTERNAL_SERVICE_MONITOR_SERVICE_H_

// The Monitor service's handler object: network traffic and speed, the machine's addresses,
// CPU, memory, temperature and battery. It holds no state of its own beyond its
// collaborators, which guard themselves, so any number of calls may run at once. Every call
// runs through Unary (server/handler.h): its error text reaches the client in full, as
// UNKNOWN unless a deadline or cancellation caused it.
//
// The figures come from biz/monitor, biz/ip and platform/host, the proxy rule from biz/ip; this
// file only turns them into messages and adds the context of each failure:
//
//   GetDailyNetworkTraffic      monitor::DailyTraffic, today in the local time zone
//   GetNetworkSpeed             monitor::NetworkSpeed
//   PollNetworkDownloadMetrics  the speed points since the previous poll (upload always 0);
//                               never fails
//   GetLocalIP                  platform::host::LocalAddresses; its error unchanged
//   GetPublicIP                 ip::LookUpPublicAddress; its error unchanged
//   GetProxyIP                  ip::LookUpProxyAddress; its error unchanged
//   GetCPUUsage                 "get cpu usage: <cause>"
//   GetMemoryUsage              "get memory usage: <cause>"
//   GetCPUTemperature           the sensors' error unchanged
//   GetBatteryHealth            monitor::ReadBatteryHealth; its error unchanged
//   GetBatteryLevel             monitor::ReadBatteryLevel; its error unchanged
//
// The fields keep the names the rest of the system uses for them (lower
// camel case); everything else is Google style.

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "common/context.h"
#include "common/logger.h"
#include "orvald/internal/biz/ip/ip.h"
#include "orvald/internal/biz/monitor/cpu_monitor.h"
#include "orvald/internal/biz/monitor/memory_monitor.h"
#include "orvald/internal/biz/monitor/network_service.h"
#include "orvald/internal/biz/monitor/sensors.h"
#include "orvald/internal/data/data.h"
#include "platform/power/power.h"
#include "orvald/internal/server/handler.h"
#include "orvald/v1/monitor.grpc.pb.h"

namespace orvald::service {

class MonitorService : public server::ServiceHandler<v1::Monitor::Service> {
 public:
  // REQUIRES: every collaborator outlives the service's calls. Logs with `logger` plus the
  // pair module=service/monitor.
  MonitorService(monitor::CPUMonitor* cpuMonitor, monitor::MemoryMonitor* memMonitor,
                 monitor::Sensors* sensors, monitor::NetworkService* ns,
                 data::Database* tsdb, data::Database* db,
                 ip::PublicIPInfoClient* publicIPInfoClient,
                 ip::ProxyIPInfoClient* proxyIPInfoClient, ip::CountryReader* countryReader,
                 const platform::power::PowerSupplies* power, const common::Logger& logger);

  // Bytes received and sent today: the newest in-memory totals less the last on-disk copy
  // taken before local midnight (or the first copy, when none is older).
  grpc::Status GetDailyNetworkTraffic(grpc::ServerContext* call,
                                      const v1::GetDailyNetworkTrafficRequest* request,
                                      v1::GetDailyNetworkTrafficResponse* response) override;
  // The speed between the two newest in-memory rows, in whole bytes per second.
  grpc::Status GetNetworkSpeed(grpc::ServerContext* call,
                               const v1::GetNetworkSpeedRequest* request,
                               v1::GetNetworkSpeedResponse* response) override;
  // The download speed points gathered since the previous poll, oldest first, each delivered
  // to one caller once. Timestamps are RFC 3339 in the local zone, to the nanosecond.
  grpc::Status PollNetworkDownloadMetrics(
      grpc::ServerContext* call, const v1::PollNetworkDownloadMetricsRequest* request,
      v1::PollNetworkDownloadMetricsResponse* response) override;
  // Every interface in the system's order, loopback addresses left out.
  grpc::Status GetLocalIP(grpc::ServerContext* call, const v1::GetLocalIPRequest* request,
                          v1::GetLocalIPResponse* response) override;
  // The address the address-echo service sees, its location and its country code; ipv6 is
  // always empty.
  grpc::Status GetPublicIP(grpc::ServerContext* call, const v1::GetPublicIPRequest* request,
                           v1::GetPublicIPResponse* response) override;
  // When the public address maps to "CN" exactly: the GeoIP service's view of the address,
  // reported as a proxy whatever country it maps to (an empty answer when that country lookup
  // fails). Otherwise: no proxy, and the public address, location and code.
  grpc::Status GetProxyIP(grpc::ServerContext* call, const v1::GetProxyIPRequest* request,
                          v1::GetProxyIPResponse* response) override;
  grpc::Status GetCPUUsage(grpc::ServerContext* call, const v1::GetCPUUsageRequest* request,
                           v1::GetCPUUsageResponse* response) override;
  // The used share in percent and the available bytes.
  grpc::Status GetMemoryUsage(grpc::ServerContext* call,
                              const v1::GetMemoryUsageRequest* request,
                              v1::GetMemoryUsageResponse* response) override;
  grpc::Status GetCPUTemperature(grpc::ServerContext* call,
                                 const v1::GetCPUTemperatureRequest* request,
                                 v1::GetCPUTemperatureResponse* response) override;
  // Runs the two battery tools on every call; they are not tied to the call's deadline.
  grpc::Status GetBatteryHealth(grpc::ServerContext* call,
                                const v1::GetBatteryHealthRequest* request,
                                v1::GetBatteryHealthResponse* response) override;
  grpc::Status GetBatteryLevel(grpc::ServerContext* call,
                               const v1::GetBatteryLevelRequest* request,
                               v1::GetBatteryLevelResponse* response) override;

 private:
  monitor::CPUMonitor* const cpuMonitor;
  monitor::MemoryMonitor* const memMonitor;
  monitor::Sensors* const sensors;
  monitor::NetworkService* const ns;
  data::Database* const tsdb;
  data::Database* const db;
  ip::PublicIPInfoClient* const publicIPInfoClient;
  ip::ProxyIPInfoClient* const proxyIPInfoClient;
  ip::CountryReader* const countryReader;
  const platform::power::PowerSupplies* const power;
  const common::Logger log;
};

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_MONITOR_SERVICE_H_
