// A load generator for the Monitor calls the desktop application polls: GetCPUUsage,
// GetMemoryUsage, GetNetworkSpeed and GetCPUTemperature in turn, at a fixed rate, over one
// channel. Each call is timed from the moment it was due, so a daemon that falls behind shows
// its backlog in the figures instead of hiding it.
//
//   monitor_load ADDR [CALLS_PER_SECOND] [SECONDS]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grpcpp/grpcpp.h"
#include "orvald/v1/monitor.grpc.pb.h"

namespace {

namespace v1 = orvald::v1;
using Clock = std::chrono::steady_clock;

// One call of the four, by number; the status only.
grpc::Status Call(v1::Monitor::Stub& stub, int which) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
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
  auto stub = v1::Monitor::NewStub(grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials()));

  std::atomic<int> next = 0;
  std::mutex mu;
  std::vector<double> latencies_us;  // guarded by mu
  latencies_us.reserve(total);
  std::vector<std::string> errors;   // guarded by mu; the first few
  int error_count = 0;               // guarded by mu
  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);

  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < total;) {
        const Clock::time_point due = start + i * period;
        std::this_thread::sleep_until(due);
        grpc::Status s = Call(*stub, i);
        const double us =
            std::chrono::duration<double, std::micro>(Clock::now() - due).count();
        std::lock_guard lock(mu);
        latencies_us.push_back(us);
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
  for (const std::string& e : errors) std::printf("  error %s\n", e.c_str());
  return error_count == 0 ? 0 : 1;
}
