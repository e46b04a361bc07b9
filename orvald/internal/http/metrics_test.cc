/*
 * Checks the rendered metrics text against a fake Monitor service and a status file written to a
 * temporary directory. One test renders twice: first with a failing temperature call and no
 * battery, then with the battery switched on.
 */
#include "orvald/internal/http/metrics.h"

#include "absl/time/clock.h"
#include "common/testing/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The Monitor calls as a machine with no sensor answers them: figures for CPU, memory and the
// network; the temperature fails; no battery.
class Machine : public v1::Monitor::Service {
 public:
  grpc::Status GetCPUUsage(grpc::ServerContext*, const v1::GetCPUUsageRequest*,
                           v1::GetCPUUsageResponse* r) override {
    // Percent, expected in the output as 0.25.
    r->set_usage(25);
    return grpc::Status::OK;
  }
  grpc::Status GetMemoryUsage(grpc::ServerContext*, const v1::GetMemoryUsageRequest*,
                              v1::GetMemoryUsageResponse* r) override {
    r->set_usage(50);
    r->set_free_in_bytes(1024);
    return grpc::Status::OK;
  }
  grpc::Status GetNetworkSpeed(grpc::ServerContext*, const v1::GetNetworkSpeedRequest*,
                               v1::GetNetworkSpeedResponse* r) override {
    r->set_download_speed_in_bytes_per_second(300);
    r->set_upload_speed_in_bytes_per_second(7);
    return grpc::Status::OK;
  }
  grpc::Status GetDailyNetworkTraffic(grpc::ServerContext*,
                                      const v1::GetDailyNetworkTrafficRequest*,
                                      v1::GetDailyNetworkTrafficResponse* r) override {
    // Larger than 32 bits can hold, so a narrowed or rounded value would show. The upload figure
    // stays unset and reads as 0, which must still be written.
    r->set_download_in_bytes(5000000000);
    return grpc::Status::OK;
  }
  grpc::Status GetCPUTemperature(grpc::ServerContext*, const v1::GetCPUTemperatureRequest*,
                                 v1::GetCPUTemperatureResponse*) override {
    return grpc::Status(grpc::StatusCode::UNKNOWN, "no sensor");
  }
  grpc::Status GetBatteryLevel(grpc::ServerContext*, const v1::GetBatteryLevelRequest*,
                               v1::GetBatteryLevelResponse* r) override {
    r->set_battery_detected(battery_);
    // Set even when no battery is reported, so that only the detected flag can keep the figure
    // out.
    r->set_level_in_percent(80);
    return grpc::Status::OK;
  }
  bool battery_ = false;
};

TEST(MetricsTest, FiguresInBaseUnitsAndFailedOnesLeftOut) {
  common::testing::TempDir dir;
  // Covers both shapes of a field: 2048 with a kB suffix becomes 2097152 bytes, and 7 without one
  // stays as it is.
  dir.Write("status", "Name:\torvald\nVmRSS:\t   2048 kB\nThreads:\t7\n");
  Machine machine;
  DaemonFacts facts = {.started = absl::Now() - absl::Seconds(90),
                       .calls_served = [] { return uint64_t{12}; },
                       .proc_status = dir.path() + "/status"};
  const std::string text = RenderMetrics(&machine, facts);
  // The newline at each end pins a sample to its whole line, so 0.5 cannot match 0.55. The first
  // entry also fixes the order of HELP, TYPE and sample.
  for (const char* line : {
           "# HELP orvald_cpu_usage_ratio CPU time in use over all cores, 0 to 1.\n"
           "# TYPE orvald_cpu_usage_ratio gauge\norvald_cpu_usage_ratio 0.25\n",
           "\norvald_memory_used_ratio 0.5\n",
           "\norvald_memory_available_bytes 1024\n",
           "\norvald_network_receive_bytes_per_second 300\n",
           "\norvald_network_transmit_bytes_per_second 7\n",
           "\norvald_network_receive_today_bytes 5000000000\n",
           "\norvald_network_transmit_today_bytes 0\n",
           "\norvald_process_resident_memory_bytes 2097152\n",
           "\norvald_process_threads 7\n",
           "# TYPE orvald_calls_served_total counter\norvald_calls_served_total 12\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  // Time passes between setting the start and rendering, so only the leading digit of the 90-odd
  // seconds is compared.
  EXPECT_THAT(text, HasSubstr("\norvald_uptime_seconds 9"));
  // Searches the entire text, so a leftover HELP or TYPE line would fail as well.
  EXPECT_THAT(text, Not(HasSubstr("temperature")));
  EXPECT_THAT(text, Not(HasSubstr("battery")));

  // The same objects are rendered again, so the figure has to follow the service's current answer:
  // 80 percent gives 0.8.
  machine.battery_ = true;
  EXPECT_THAT(RenderMetrics(&machine, facts), HasSubstr("\norvald_battery_level_ratio 0.8\n"));
}

}  // namespace
}  // namespace orvald::http
