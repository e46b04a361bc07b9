// One gathering tick of each gatherer on this machine's /proc and /sys, as the daemon runs
// them every 500 ms:
//   CPU        read /proc/stat, add the samples
//   network    read /proc/net/dev and the interfaces' flags, add the samples
//   recording  consume the network samples, store a speed point, insert one in-memory row
// The in-memory database is the daemon's own (shared-cache, in memory).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchmark/benchmark.h"
#include "common/logger.h"
#include "orvald/internal/biz/monitor/cpu_monitor.h"
#include "orvald/internal/biz/monitor/network_monitor.h"
#include "orvald/internal/biz/monitor/network_service.h"
#include "orvald/internal/data/data.h"

namespace {

using namespace orvald;  // NOLINT

common::Logger Quiet() { return common::Logger::Plain([](absl::string_view) {}); }

void BM_CpuTick(benchmark::State& state) {
  auto cpu = monitor::NewCPUMonitor(Quiet());
  if (!cpu.ok()) return state.SkipWithError(std::string(cpu.status().message()).c_str());
  for (auto _ : state) {
    (*cpu)->Gather();
    // A reader every few ticks keeps the store from filling, as clients do.
    if (state.iterations() % 4 == 0) benchmark::DoNotOptimize((*cpu)->CPUUsageInLast2Sec());
  }
}
BENCHMARK(BM_CpuTick);

void BM_NetworkTick(benchmark::State& state) {
  auto nm = monitor::NewNetworkMonitor(Quiet());
  if (!nm.ok()) return state.SkipWithError(std::string(nm.status().message()).c_str());
  for (auto _ : state) {
    (*nm)->Gather();
    benchmark::DoNotOptimize((*nm)->GetNetworkTrafficInBytesInLastInterval());
  }
}
BENCHMARK(BM_NetworkTick);

// The daemon's network tick pair: one gather, then one recording (a row into memory).
void BM_GatherAndRecord(benchmark::State& state) {
  char folder[] = "/tmp/orvald_bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("mkdtemp");
  auto tsdb = data::BootstrapTSDB(Quiet());
  conf::Data conf;
  conf.mutable_database()->set_driver("sqlite3");
  auto db = data::NewData(conf, Quiet(), std::string(folder) + "/Brimwell");
  auto nm = monitor::NewNetworkMonitor(Quiet());
  if (!tsdb.ok() || !db.ok() || !nm.ok()) return state.SkipWithError("set-up failed");
  monitor::NetworkService service(tsdb->value.get(), db->value.get(), nm->get(), Quiet());
  for (auto _ : state) {
    (*nm)->Gather();
    service.RecordOnce();
  }
  db->cleanup();
  tsdb->cleanup();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GatherAndRecord);

}  // namespace

BENCHMARK_MAIN();
