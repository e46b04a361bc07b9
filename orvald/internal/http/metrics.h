#ifndef ORVALD_INTERNAL_HTTP_METRICS_H_
#define ORVALD_INTERNAL_HTTP_METRICS_H_

// GET /metrics: the machine as the Monitor calls see it, and the daemon itself, in the
// Prometheus text format (version 0.0.4):
//
//   orvald_cpu_usage_ratio                        gauge    all cores, 0 to 1
//   orvald_memory_used_ratio                      gauge    0 to 1
//   orvald_memory_available_bytes                 gauge
//   orvald_network_receive_bytes_per_second       gauge    between the two newest samples
//   orvald_network_transmit_bytes_per_second      gauge
//   orvald_network_receive_today_bytes            gauge    since local midnight
//   orvald_network_transmit_today_bytes           gauge
//   orvald_cpu_temperature_celsius                gauge    only when known
//   orvald_battery_level_ratio                    gauge    only with a battery
//   orvald_process_resident_memory_bytes          gauge    the daemon's
//   orvald_process_threads                        gauge
//   orvald_uptime_seconds                         gauge
//   orvald_calls_served_total                     counter  gRPC and HTTP calls
//
// Each machine figure comes from its Monitor call; one that fails is left out (its line and
// its HELP and TYPE lines), as is a battery figure on a machine without one.

#include <cstdint>
#include <functional>
#include <string>

#include "absl/time/time.h"
#include "httplib.h"
#include "orvald/v1/monitor.grpc.pb.h"

namespace orvald::http {

struct DaemonFacts {
  absl::Time started;
  std::function<uint64_t()> calls_served;
  std::string proc_status = "/proc/self/status";  // where resident memory and threads are read
};

std::string RenderMetrics(v1::Monitor::Service* monitor, const DaemonFacts& daemon);

// GET /metrics over RenderMetrics.
void AddMetricsRoute(httplib::Server& server, v1::Monitor::Service* monitor, DaemonFacts daemon);

}  // namespace orvald::http

#endif  // ORVALD_INTERNAL_HTTP_METRICS_H_
