/*
 * Renders a set of machine and process figures as Prometheus text and serves them at one route. A
 * request runs the Monitor handlers directly, then reads the process status file, and appends each
 * figure to a text buffer that lives for that one render. A source that fails contributes no lines
 * and does not stop the others. Nothing is cached here, so every scrape does all the work again.
 */
#include "orvald/internal/http/metrics.h"

#include <optional>
#include <utility>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/time/clock.h"
#include "common/read_file.h"

namespace orvald::http {
namespace {

// Builds the response by appending. The two Add overloads differ only in how the value is
// formatted, and the argument's type picks one, so a ratio has to arrive as a double.
class Text {
 public:
  // Counts and byte figures are written whole; fractions with up to 10 significant digits.
  void Add(const char* name, const char* type, const char* help, uint64_t value) {
    Line(name, type, help, absl::StrCat(value));
  }
  void Add(const char* name, const char* type, const char* help, double value) {
    Line(name, type, help, absl::StrFormat("%.10g", value));
  }
  // Empties the buffer by moving it out, so it has to be the last call on the object.
  std::string Take() { return std::move(out_); }

 private:
  // Writes the HELP and TYPE lines along with the sample, so a name may be added only once per
  // render; the format allows one such header per metric.
  void Line(const char* name, const char* type, const char* help, const std::string& value) {
    absl::StrAppend(&out_, "# HELP ", name, " ", help, "\n# TYPE ", name, " ", type, "\n", name,
                    " ", value, "\n");
  }

  std::string out_;
};

// The response of one Monitor call, or nothing when it failed.
template <typename Request, typename Response>
std::optional<Response> Ask(v1::Monitor::Service* monitor,
                            grpc::Status (v1::Monitor::Service::*method)(grpc::ServerContext*,
                                                                         const Request*,
                                                                         Response*)) {
  // The handler runs in this thread with a null server context, so a method passed here must not
  // dereference it.
  Request request;
  Response response;
  if (!(monitor->*method)(nullptr, &request, &response).ok()) return std::nullopt;
  return response;
}

// A "Key:   value [kB]" field of /proc/<pid>/status.
std::optional<uint64_t> StatusField(const std::string& status, absl::string_view key) {
  // Requiring the colon right after the key keeps a key from matching a longer field name that
  // begins with it. For "VmRSS:\t   2048 kB" the steps leave "2048 kB", then "2048", and the
  // result is 2048 * 1024 = 2097152.
  for (absl::string_view line : absl::StrSplit(status, '\n')) {
    if (!absl::ConsumePrefix(&line, key) || !absl::ConsumePrefix(&line, ":")) continue;
    line = absl::StripAsciiWhitespace(line);
    const bool kilobytes = absl::ConsumeSuffix(&line, " kB");
    uint64_t value = 0;
    // A matching line whose value is no unsigned number ends the search, and the caller then
    // leaves the figure out.
    if (!absl::SimpleAtoi(line, &value)) return std::nullopt;
    return kilobytes ? value * 1024 : value;
  }
  return std::nullopt;
}

}  // namespace

std::string RenderMetrics(v1::Monitor::Service* monitor, const DaemonFacts& daemon) {
  using M = v1::Monitor::Service;
  Text text;
  if (auto cpu = Ask(monitor, &M::GetCPUUsage)) {
    // The call reports percent, while the metric is a ratio: 25 becomes 0.25.
    text.Add("orvald_cpu_usage_ratio", "gauge", "CPU time in use over all cores, 0 to 1.",
             static_cast<double>(cpu->usage()) / 100.0);
  }
  if (auto memory = Ask(monitor, &M::GetMemoryUsage)) {
    text.Add("orvald_memory_used_ratio", "gauge", "Memory in use, 0 to 1.",
             static_cast<double>(memory->usage()) / 100.0);
    text.Add("orvald_memory_available_bytes", "gauge", "Memory available to programs.",
             memory->free_in_bytes());
  }
  if (auto speed = Ask(monitor, &M::GetNetworkSpeed)) {
    text.Add("orvald_network_receive_bytes_per_second", "gauge",
             "Bytes received per second, between the two newest samples.",
             speed->download_speed_in_bytes_per_second());
    text.Add("orvald_network_transmit_bytes_per_second", "gauge",
             "Bytes sent per second, between the two newest samples.",
             speed->upload_speed_in_bytes_per_second());
  }
  if (auto today = Ask(monitor, &M::GetDailyNetworkTraffic)) {
    text.Add("orvald_network_receive_today_bytes", "gauge",
             "Bytes received since local midnight.",
             today->download_in_bytes());
    text.Add("orvald_network_transmit_today_bytes", "gauge", "Bytes sent since local midnight.",
             today->upload_in_bytes());
  }
  if (auto temperature = Ask(monitor, &M::GetCPUTemperature)) {
    text.Add("orvald_cpu_temperature_celsius", "gauge", "CPU temperature.",
             static_cast<double>(temperature->temperature_in_celsius()));
  }
  // A successful call is not enough, since a machine without a battery may also answer OK.
  if (auto battery = Ask(monitor, &M::GetBatteryLevel); battery && battery->battery_detected()) {
    text.Add("orvald_battery_level_ratio", "gauge", "Battery charge, 0 to 1.",
             static_cast<double>(battery->level_in_percent()) / 100.0);
  }
  // Read anew on each render. If the file cannot be read, only the two process figures are
  // missing.
  const absl::StatusOr<std::string> status = common::ReadFile(daemon.proc_status);
  if (status.ok()) {
    if (auto rss = StatusField(*status, "VmRSS")) {
      text.Add("orvald_process_resident_memory_bytes", "gauge", "The daemon's resident memory.",
               *rss);
    }
    if (auto threads = StatusField(*status, "Threads")) {
      text.Add("orvald_process_threads", "gauge", "The daemon's threads.",
               *threads);
    }
  }
  // Both times come from the wall clock, so a clock adjustment shifts this figure.
  text.Add("orvald_uptime_seconds", "gauge", "Time since the daemon started.",
           absl::ToDoubleSeconds(absl::Now() - daemon.started));
  // Calling an empty std::function would throw, so an unset counter is reported as 0.
  text.Add("orvald_calls_served_total", "counter", "gRPC and HTTP calls served.",
           daemon.calls_served ? daemon.calls_served() : uint64_t{0});
  return text.Take();
}

void AddMetricsRoute(httplib::Server& server, v1::Monitor::Service* monitor,
                     DaemonFacts daemon) {
  // The handler owns its copy of the facts but holds only a pointer to the monitor, which must
  // outlive the server. The HTTP library runs handlers on its worker threads, so calls_served and
  // the Monitor methods must tolerate concurrent calls.
  server.Get("/metrics", [monitor, daemon = std::move(daemon)](const httplib::Request&,
                                                               httplib::Response& res) {
    res.set_content(RenderMetrics(monitor, daemon), "text/plain; version=0.0.4; charset=utf-8");
  });
}

}  // namespace orvald::http
