// A load generator for the Monitor calls the desktop application polls: GetCPUUsage,
// GetMemoryUsage, GetNetworkSpeed and GetCPUTemperature in turn, at a fixed rate, over one
// channel. Each call is timed from the moment it was due, so a daemon that falls behind shows
// its backlog in the figures instead of hiding it.
//
//   monitor_load ADDR [CALLS_PER_SECOND] [SECONDS] [health]
//
// With "health", every call is the standard health check instead: the same load through the
// same server with next to no work behind it, the floor the Monitor figures stand on.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grpc/health/v1/health.grpc.pb.h"
#include "grpcpp/grpcpp.h"
#include "orvald/v1/monitor.grpc.pb.h"

namespace {

namespace v1 = orvald::v1;
using Clock = std::chrono::steady_clock;

// One call of the four, by number (or a health check); the status only.
grpc::Status Call(v1::Monitor::Stub& stub, grpc::health::v1::Health::Stub* health, int which) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
  if (health != nullptr) {
    grpc::health::v1::HealthCheckResponse r;
    return health->Check(&ctx, {}, &r);
  }
  switch (which % 4) {
    case 0: {
      v1::GetCPUUsageResponse r;
      return stub.GetCPUUsage(&ctx, {}, &r);
    }
    case 1: {
      v1::GetMemoryUsageResponse r;
      return stub.GetMemoryUsage(&ctx, {}, &r);
    }
    case 2: {
      v1::GetNetworkSpeedResponse r;
      return stub.GetNetworkSpeed(&ctx, {}, &r);
    }
    default: {
      v1::GetCPUTemperatureResponse r;
      return stub.GetCPUTemperature(&ctx, {}, &r);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ADDR [CALLS_PER_SECOND] [SECONDS]\n", argv[0]);
    return 2;
  }
  const int rate = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
  const int total = rate * seconds;
  auto channel = grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials());
  auto stub = v1::Monitor::NewStub(channel);
  std::unique_ptr<grpc::health::v1::Health::Stub> health;
  if (argc > 4 && std::string(argv[4]) == "health") health = grpc::health::v1::Health::NewStub(channel);

  std::atomic<int> next = 0;
  std::mutex mu;
  std::vector<double> latencies_us;  // guarded by mu
  latencies_us.reserve(total);
  std::vector<double> by_call[4];    // guarded by mu
  std::vector<std::string> errors;   // guarded by mu; the first few
  int error_count = 0;               // guarded by mu
  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);

  // Four callers: at this rate and well under a millisecond a call, rarely more than one is in
  // flight, and more threads would only take the machine's cores from the daemon. A call held
  // back behind a slow one still counts its wait, since it is timed from when it was due.
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < total;) {
        const Clock::time_point due = start + i * period;
        std::this_thread::sleep_until(due);
        grpc::Status s = Call(*stub, health.get(), i);
        const double us =
            std::chrono::duration<double, std::micro>(Clock::now() - due).count();
        std::lock_guard lock(mu);
        latencies_us.push_back(us);
        by_call[i % 4].push_back(us);
        if (!s.ok()) {
          if (errors.size() < 5) errors.push_back(std::to_string(i % 4) + ": " + s.error_message());
          ++error_count;
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();

  std::sort(latencies_us.begin(), latencies_us.end());
  auto at = [&](double q) { return latencies_us[static_cast<size_t>(q * (latencies_us.size() - 1))]; };
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d calls in %.1f s (%.0f/s): p50 %.0f us, p99 %.0f us, max %.0f us, errors %d\n",
              total, elapsed, total / elapsed, at(0.5), at(0.99), latencies_us.back(),
              error_count);
  const char* names[] = {"GetCPUUsage", "GetMemoryUsage", "GetNetworkSpeed", "GetCPUTemperature"};
  for (int c = 0; c < 4 && health == nullptr; ++c) {
    std::vector<double>& v = by_call[c];
    std::sort(v.begin(), v.end());
    std::printf("  %-18s p50 %.0f us, p99 %.0f us\n", names[c], v[v.size() / 2],
                v[static_cast<size_t>(0.99 * (v.size() - 1))]);
  }
  for (const std::string& e : errors) std::printf("  error %s\n", e.c_str());
  return error_count == 0 ? 0 : 1;
}
