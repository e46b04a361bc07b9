/*
 * Answers the monitoring calls: traffic, speed, addresses, CPU, memory, temperature and battery.
 * The handlers share one shape: inside Unary they ask a monitor or a lookup function for a value,
 * return its error status if there is one, and otherwise copy the value into the response field by
 * field. Error checks come before the first field is set, so a failed lookup leaves the response
 * unfilled. The download series is the exception, as its source reports no errors. The handlers
 * change no members themselves; they use the pointers given to the constructor.
 */
#include "orvald/internal/service/monitor_service.h"

#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/rfc3339.h"
#include "common/status.h"
#include "orvald/internal/biz/ip/public_address.h"
#include "orvald/internal/biz/monitor/battery.h"
#include "orvald/internal/biz/monitor/traffic_summary.h"
#include "platform/host/local_addresses.h"

namespace orvald::service {

// Stores the collaborators it is given and creates none. Parameters and members share names: in
// `cpuMonitor(cpuMonitor)` the outer name is the member and the inner one the parameter. In a
// constructor body the bare name would mean the parameter.
MonitorService::MonitorService(monitor::CPUMonitor* cpuMonitor,
                               monitor::MemoryMonitor* memMonitor, monitor::Sensors* sensors,
                               monitor::NetworkService* ns, data::Database* tsdb,
                               data::Database* db, ip::PublicIPInfoClient* publicIPInfoClient,
                               ip::ProxyIPInfoClient* proxyIPInfoClient,
                               ip::CountryReader* countryReader,
                               const platform::power::PowerSupplies* power,
                               const common::Logger& logger)
    : cpuMonitor(cpuMonitor),
      memMonitor(memMonitor),
      sensors(sensors),
      ns(ns),
      tsdb(tsdb),
      db(db),
      publicIPInfoClient(publicIPInfoClient),
      proxyIPInfoClient(proxyIPInfoClient),
      countryReader(countryReader),
      power(power),
      log(logger.With("module", "service/monitor")) {}

// Needs both databases, in this order: the time-series one first, then the other. They have the
// same type, so the compiler would not notice a swap.
grpc::Status MonitorService::GetDailyNetworkTraffic(
    grpc::ServerContext* call, const v1::GetDailyNetworkTrafficRequest* request,
    v1::GetDailyNetworkTrafficResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::GetDailyNetworkTrafficResponse* resp) {
                 // The current time and the machine's time zone are passed in, so what counts as
                 // today follows local time and not UTC.
                 absl::StatusOr<monitor::DailyTrafficBytes> today = monitor::DailyTraffic(
                     ctx, tsdb->GetDatabaseClient(), db->GetDatabaseClient(), absl::Now(),
                     absl::LocalTimeZone());
                 if (!today.ok()) return today.status();
                 resp->set_download_in_bytes(today->download);
                 resp->set_upload_in_bytes(today->upload);
                 return absl::OkStatus();
               });
}

// Reads the time-series database alone. The result calls its fields down and up, which map to the
// download and upload speeds in bytes per second.
grpc::Status MonitorService::GetNetworkSpeed(grpc::ServerContext* call,
                                             const v1::GetNetworkSpeedRequest* request,
                                             v1::GetNetworkSpeedResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::GetNetworkSpeedResponse* resp) {
                 absl::StatusOr<monitor::SpeedBytesPerSecond> speed =
                     monitor::NetworkSpeed(ctx, tsdb->GetDatabaseClient());
                 // Dereferencing a StatusOr without a value is not allowed, so this return has to
                 // stay ahead of the setters.
                 if (!speed.ok()) return speed.status();
                 resp->set_download_speed_in_bytes_per_second(speed->down);
                 resp->set_upload_speed_in_bytes_per_second(speed->up);
                 return absl::OkStatus();
               });
}

// The poll returns plain points and no status, so this handler has no failure branch: with no
// points gathered the client gets a successful, empty list.
grpc::Status MonitorService::PollNetworkDownloadMetrics(
    grpc::ServerContext* call, const v1::PollNetworkDownloadMetricsRequest* request,
    v1::PollNetworkDownloadMetricsResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::PollNetworkDownloadMetricsResponse* resp) {
                 // Taken once before the loop, so all timestamps in one response are written in
                 // the same zone.
                 const absl::TimeZone local = absl::LocalTimeZone();
                 for (const monitor::Point& p : ns->PollDownloadSpeedMetrics()) {
                   v1::PollNetworkDownloadMetricsResponse::Point* point = resp->add_point();
                   point->set_download_speed_in_bytes(p.Value);
                   // Only the download series is gathered; the field stays for clients that
                   // read both.
                   point->set_upload_speed_in_bytes(0);
                   point->set_timestamp(common::FormatRfc3339Nano(p.Time, local));
                 }
                 return absl::OkStatus();
               });
}

// Lists the machine's addresses grouped by network interface, one entry per interface that
// LocalAddresses returns.
grpc::Status MonitorService::GetLocalIP(grpc::ServerContext* call,
                                        const v1::GetLocalIPRequest* request,
                                        v1::GetLocalIPResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetLocalIPResponse* resp) {
                 absl::StatusOr<std::vector<platform::host::InterfaceAddresses>> all =
                     platform::host::LocalAddresses();
                 if (!all.ok()) return all.status();
                 // The reference is not const on purpose: the strings are moved out into the
                 // response, and `all` is not read again afterwards. With a const reference the
                 // moves would turn into copies.
                 for (platform::host::InterfaceAddresses& i : *all) {
                   v1::GetLocalIPResponse::IPWithNIC* pb = resp->add_ips();
                   pb->set_nic(std::move(i.nic));
                   // An interface without addresses of one family keeps its entry, with that
                   // family's list empty.
                   for (std::string& a : i.ipv4) pb->add_ipv4(std::move(a));
                   for (std::string& a : i.ipv6) pb->add_ipv6(std::move(a));
                 }
                 return absl::OkStatus();
               });
}

// Passes the info client and the country reader by reference, so neither pointer may be null when
// the call comes in. The lookup gets this service's logger and writes under its module name.
grpc::Status MonitorService::GetPublicIP(grpc::ServerContext* call,
                                         const v1::GetPublicIPRequest* request,
                                         v1::GetPublicIPResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::GetPublicIPResponse* resp) {
                 absl::StatusOr<ip::PublicAddress> pub =
                     ip::LookUpPublicAddress(ctx, *publicIPInfoClient, *countryReader, log);
                 if (!pub.ok()) return pub.status();
                 resp->set_ipv4(pub->IPv4);
                 // The echo service reports a single address, carried as ipv4.
                 resp->set_ipv6("");
                 resp->set_location(pub->Location);
                 resp->set_country_code(pub->CountryCode);
                 return absl::OkStatus();
               });
}

// Differs from GetPublicIP in taking the proxy client as well as the public one, so all three
// pointers must be set.
grpc::Status MonitorService::GetProxyIP(grpc::ServerContext* call,
                                        const v1::GetProxyIPRequest* request,
                                        v1::GetProxyIPResponse* response) {
  return Unary(
      call, request, response, [&](const common::ContextPtr& ctx, v1::GetProxyIPResponse* resp) {
        absl::StatusOr<ip::ProxyAddress> proxy = ip::LookUpProxyAddress(
            ctx, *publicIPInfoClient, *proxyIPInfoClient, *countryReader, log);
        if (!proxy.ok()) return proxy.status();
        // The address fields are filled whichever way Detected went, so a client has to read this
        // flag before it relies on them.
        resp->set_proxy_detected(proxy->Detected);
        resp->set_ip(proxy->Address.IPv4);
        resp->set_location(proxy->Address.Location);
        resp->set_country_code(proxy->Address.CountryCode);
        return absl::OkStatus();
      });
}

// The figure covers the last two seconds as kept by the monitor; the handler itself does no
// sampling or waiting of its own.
grpc::Status MonitorService::GetCPUUsage(grpc::ServerContext* call,
                                         const v1::GetCPUUsageRequest* request,
                                         v1::GetCPUUsageResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetCPUUsageResponse* resp) {
                 absl::StatusOr<float> usage = cpuMonitor->CPUUsageInLast2Sec();
                 // Names the failed step in the error, here and in GetMemoryUsage. The other
                 // handlers pass the status on as they got it.
                 if (!usage.ok()) return common::Annotate("get cpu usage", usage.status());
                 resp->set_usage(*usage);
                 return absl::OkStatus();
               });
}

// One lookup delivers both figures, so the usage and the free bytes in a response belong to the
// same reading.
grpc::Status MonitorService::GetMemoryUsage(grpc::ServerContext* call,
                                            const v1::GetMemoryUsageRequest* request,
                                            v1::GetMemoryUsageResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetMemoryUsageResponse* resp) {
                 absl::StatusOr<std::pair<float, uint64_t>> usage =
                     memMonitor->MemoryUsageInLast2Sec();
                 if (!usage.ok()) return common::Annotate("get memory usage", usage.status());
                 // The pair has no field names: first is the usage, a float, and second the free
                 // memory in bytes. Their order here must match what the monitor returns.
                 resp->set_usage(usage->first);
                 resp->set_free_in_bytes(usage->second);
                 return absl::OkStatus();
               });
}

// Sends the temperature along with the names of the sensors listed in the result, so a client can
// show where the figure comes from.
grpc::Status MonitorService::GetCPUTemperature(grpc::ServerContext* call,
                                               const v1::GetCPUTemperatureRequest* request,
                                               v1::GetCPUTemperatureResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetCPUTemperatureResponse* resp) {
                 absl::StatusOr<monitor::CpuTemperature> cpu = sensors->GetCPUTemperature();
                 if (!cpu.ok()) return cpu.status();
                 // The reading is a double and is narrowed to the float that the response takes.
                 resp->set_temperature_in_celsius(static_cast<float>(cpu->celsius));
                 for (const std::string& name : cpu->sensors) resp->add_sensors(name);
                 return absl::OkStatus();
               });
}

// Here a lack of a battery can be an ordinary answer: the detected flag is copied from the result,
// so a successful call may carry false. The remaining figures are copied either way and mean
// something just when the flag is true.
grpc::Status MonitorService::GetBatteryHealth(grpc::ServerContext* call,
                                              const v1::GetBatteryHealthRequest* request,
                                              v1::GetBatteryHealthResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetBatteryHealthResponse* resp) {
                 absl::StatusOr<monitor::BatteryHealth> health = monitor::ReadBatteryHealth(*power);
                 if (!health.ok()) return health.status();
                 resp->set_battery_detected(health->battery_detected);
                 resp->set_health_in_percent(health->health_in_percent);
                 resp->set_initial_capacity_in_mah(health->initial_capacity_in_mah);
                 resp->set_current_capacity_in_mah(health->current_capacity_in_mah);
                 resp->set_cycle_count(health->cycle_count);
                 return absl::OkStatus();
               });
}

// Unlike GetBatteryHealth, the level lookup returns a bare number with no detected flag.
grpc::Status MonitorService::GetBatteryLevel(grpc::ServerContext* call,
                                             const v1::GetBatteryLevelRequest* request,
                                             v1::GetBatteryLevelResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr&, v1::GetBatteryLevelResponse* resp) {
                 absl::StatusOr<double> level = monitor::ReadBatteryLevel(*power);
                 if (!level.ok()) return level.status();
                 // A level was read, so there is a battery and the flag can be fixed to true. When
                 // no level can be read, the call has already ended with the error above, so this
                 // method never answers false.
                 resp->set_battery_detected(true);
                 resp->set_level_in_percent(static_cast<float>(*level));
                 return absl::OkStatus();
               });
}

}  // namespace orvald::service
