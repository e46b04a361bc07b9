// What one project scan through the daemon costs the rest of the machine, seen from a client.
//
//   scan_client footprint ADDR PID PATH
//   scan_client latency ADDR SECONDS [PATH]
//
// footprint: one scan of PATH on the daemon at ADDR whose process id is PID (StartScan, its
// status stream to the end, FetchScanReport). Prints the processes and threads created on the
// whole machine during the scan (the "processes" line of /proc/stat) beside those created in
// as long a time with no scan right after it, the daemon's thread count before, at its peak
// (sampled every 2 ms) and after, and its peak resident memory (VmHWM) before and after.
// Target: at most 4 x processors + 60 threads and processes for the scan.
//
// latency: Monitor.GetCPUUsage due every 10 ms for SECONDS, each timed from when it was due,
// so that a daemon that falls behind shows its backlog in the figures instead of hiding it.
// With PATH, scans of PATH run back to back all the while and the gaps between consecutive
// status events are measured too (the daemon sends one every 50 ms). Targets: GetCPUUsage p99
// at most 20 ms and no gap over 150 ms while a scan runs.
//
// Everything a measurement reads is set up before it starts: the channel is connected and has
// served a call, and the sampling thread runs, so the client's own threads stay out of the
// machine's count.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grpcpp/grpcpp.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"

namespace {

namespace v1 = orvald::v1;
using Clock = std::chrono::steady_clock;

constexpr auto kCallPeriod = std::chrono::milliseconds(10);
constexpr double kP99TargetMs = 20;
constexpr double kGapTargetMs = 150;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::unique_ptr<grpc::ClientContext> Deadline(std::chrono::seconds s) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + s);
  return ctx;
}

// The number after `key` on its line of `file` (the first such line), or -1.
long long Field(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream rest(line.substr(key.size()));
    long long v = -1;
    rest >> v;
    return v;
  }
  return -1;
}

// Processes and threads created since boot, machine-wide.
long long Forks() { return Field("/proc/stat", "processes "); }

struct DaemonFigures {
  long long threads;
  long long hwm_kb;
};

DaemonFigures Daemon(const std::string& pid) {
  const std::string status = "/proc/" + pid + "/status";
  return {Field(status, "Threads:"), Field(status, "VmHWM:")};
}

struct ScanResult {
  bool finished = false;
  std::string error;
  uint64_t projects = 0;
  std::vector<Clock::time_point> events;  // when each status event arrived
};

// One scan of `path` as a client follows it: the stream is opened once StartScan has answered
// (it sets the status to running before it does), and read to its end.
ScanResult Scan(v1::Scan::Stub& stub, const std::string& path) {
  ScanResult result;
  v1::StartScanRequest start;
  start.mutable_options()->set_path(path);
  v1::StartScanResponse started;
  if (grpc::Status s = stub.StartScan(Deadline(std::chrono::seconds(10)).get(), start, &started);
      !s.ok()) {
    result.error = "StartScan: " + s.error_message();
    return result;
  }
  auto ctx = Deadline(std::chrono::seconds(600));
  auto reader = stub.ScanStatusStream(ctx.get(), {});
  v1::ScanStatusStreamEvent event;
  v1::ScanStatus last = v1::SCAN_STATUS_READY;
  while (reader->Read(&event)) {
    result.events.push_back(Clock::now());
    last = event.status();
  }
  if (grpc::Status s = reader->Finish(); !s.ok()) {
    result.error = "ScanStatusStream: " + s.error_message();
    return result;
  }
  if (last != v1::SCAN_STATUS_FINISHED) {
    result.error = "the scan ended with status " + v1::ScanStatus_Name(last);
    return result;
  }
  v1::FetchScanReportResponse report;
  if (grpc::Status s = stub.FetchScanReport(Deadline(std::chrono::seconds(10)).get(), {}, &report);
      !s.ok() || !report.report_ready()) {
    result.error = "FetchScanReport: " + (s.ok() ? std::string("no report") : s.error_message());
    return result;
  }
  result.finished = true;
  result.projects = report.report().project_count();
  return result;
}

int Footprint(const std::string& addr, const std::string& pid, const std::string& path) {
  auto channel = grpc::CreateChannel(addr, grpc::InsecureChannelCredentials());
  auto stub = v1::Scan::NewStub(channel);
  v1::FetchScanReportResponse warm;
  if (grpc::Status s = stub->FetchScanReport(Deadline(std::chrono::seconds(10)).get(), {}, &warm);
      !s.ok()) {
    std::fprintf(stderr, "FetchScanReport: %s\n", s.error_message().c_str());
    return 1;
  }

  std::atomic<bool> done = false;
  std::atomic<long long> peak = Daemon(pid).threads;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), Daemon(pid).threads);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the sampler is under way

  const DaemonFigures before = Daemon(pid);
  peak = before.threads;
  const long long forks_before = Forks();
  const Clock::time_point start = Clock::now();
  const ScanResult scan = Scan(*stub, path);
  const Clock::duration took = Clock::now() - start;
  const long long forks_after = Forks();
  const DaemonFigures after = Daemon(pid);
  done = true;
  sampler.join();
  if (!scan.finished) {
    std::fprintf(stderr, "%s\n", scan.error.c_str());
    return 1;
  }

  // The machine's own pace of new processes, with no scan, over as long a time.
  const long long quiet_before = Forks();
  std::this_thread::sleep_for(took);
  const long long quiet = Forks() - quiet_before;

  const long long during = forks_after - forks_before;
  const long long processors = std::max(1u, std::thread::hardware_concurrency());
  const long long target = 4 * processors + 60;
  std::printf("scan: %.2f s, %llu projects, %zu status events\n", Ms(took) / 1000,
              static_cast<unsigned long long>(scan.projects), scan.events.size());
  std::printf("processes and threads created on the machine: %lld during the scan, %lld in "
              "as long with no scan\n",
              during, quiet);
  std::printf("the scan's share: %lld (target <= 4 x %lld processors + 60 = %lld) %s\n",
              during - quiet, processors, target, during - quiet <= target ? "met" : "MISSED");
  std::printf("daemon threads: %lld before, %lld at the peak, %lld after (target for the peak "
              "<= %lld) %s\n",
              before.threads, peak.load(), after.threads, target,
              peak <= target ? "met" : "MISSED");
  std::printf("daemon peak resident memory (VmHWM): %.1f MB before the scan, %.1f MB after\n",
              before.hwm_kb / 1024.0, after.hwm_kb / 1024.0);
  return 0;
}

double At(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

int Latency(const std::string& addr, int seconds, const std::optional<std::string>& path) {
  auto channel = grpc::CreateChannel(addr, grpc::InsecureChannelCredentials());
  // One channel for both, as the desktop application has: the polled calls and the status
  // stream share its connection.
  auto monitor = v1::Monitor::NewStub(channel);
  auto scan_stub = v1::Scan::NewStub(channel);
  {
    v1::GetCPUUsageResponse r;
    if (grpc::Status s = monitor->GetCPUUsage(Deadline(std::chrono::seconds(10)).get(), {}, &r);
        !s.ok()) {
      std::fprintf(stderr, "GetCPUUsage: %s\n", s.error_message().c_str());
      return 1;
    }
  }

  std::atomic<bool> stop = false;
  std::vector<double> latency_ms;
  int errors = 0;
  std::string first_error;
  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(20);
  const Clock::time_point end = start + std::chrono::seconds(seconds);
  std::thread caller([&] {
    for (Clock::time_point due = start; !stop; due += kCallPeriod) {
      if (!path && due >= end) break;
      std::this_thread::sleep_until(due);
      v1::GetCPUUsageResponse r;
      const grpc::Status s = monitor->GetCPUUsage(Deadline(std::chrono::seconds(5)).get(), {}, &r);
      latency_ms.push_back(Ms(Clock::now() - due));
      if (!s.ok() && errors++ == 0) first_error = s.error_message();
    }
  });

  int scans = 0;
  double scan_ms = 0;
  size_t events = 0;
  double largest_gap_ms = 0;
  std::string scan_error;
  if (path) {
    std::this_thread::sleep_until(start);
    // Back to back until SECONDS have passed, and at least one.
    do {
      const Clock::time_point began = Clock::now();
      const ScanResult scan = Scan(*scan_stub, *path);
      if (!scan.finished) {
        scan_error = scan.error;
        break;
      }
      ++scans;
      scan_ms += Ms(Clock::now() - began);
      events += scan.events.size();
      for (size_t i = 1; i < scan.events.size(); ++i) {
        largest_gap_ms = std::max(largest_gap_ms, Ms(scan.events[i] - scan.events[i - 1]));
      }
    } while (Clock::now() < end);
    stop = true;
  }
  caller.join();

  const double elapsed_s = Ms(Clock::now() - start) / 1000;
  std::sort(latency_ms.begin(), latency_ms.end());
  const double p99 = At(latency_ms, 0.99);
  std::printf("GetCPUUsage every 10 ms for %.1f s, %s: %zu calls, p50 %.2f ms, p99 %.2f ms, "
              "max %.2f ms, errors %d\n",
              elapsed_s, path ? "scans running" : "no scan", latency_ms.size(),
              At(latency_ms, 0.5), p99, latency_ms.empty() ? 0.0 : latency_ms.back(), errors);
  if (!first_error.empty()) std::printf("  first error: %s\n", first_error.c_str());
  if (!path) return errors == 0 ? 0 : 1;

  if (!scan_error.empty()) {
    std::fprintf(stderr, "%s\n", scan_error.c_str());
    return 1;
  }
  std::printf("scans: %d back to back, %.2f s each on average; status events: %zu (%.1f a "
              "second, one every 50 ms promised), largest gap %.0f ms\n",
              scans, scan_ms / scans / 1000, events, events / (scan_ms / 1000), largest_gap_ms);
  std::printf("target: GetCPUUsage p99 <= %.0f ms: %s (%.2f ms)\n", kP99TargetMs,
              p99 <= kP99TargetMs ? "met" : "MISSED", p99);
  std::printf("target: largest status gap <= %.0f ms: %s (%.0f ms)\n", kGapTargetMs,
              largest_gap_ms <= kGapTargetMs ? "met" : "MISSED", largest_gap_ms);
  return errors == 0 ? 0 : 1;
}

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s footprint ADDR PID PATH\n"
               "       %s latency ADDR SECONDS [PATH]\n",
               self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "footprint") return Footprint(args[1], args[2], args[3]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "latency") {
    const int seconds = std::atoi(args[2].c_str());
    if (seconds <= 0) return Usage(argv[0]);
    return Latency(args[1], seconds,
                   args.size() == 4 ? std::optional<std::string>(args[3]) : std::nullopt);
  }
  return Usage(argv[0]);
}
