// The /proc readers on a fixture tree made from five sections of the input:
//
//   <proc>/stat (first gather)  %%  <proc>/stat (second gather)  %%  <proc>/meminfo  %%
//   <proc>/net/dev  %%  <sys>/class/net/{eth0,lo}/flags
//
// The CPU collector gathers twice, so that the second reading is measured against the
// first; every field of every sample is then read both ways the monitors read them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/metrics/cpu.h"
#include "platform/metrics/memory.h"
#include "platform/metrics/network.h"
#include "platform/metrics/sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace metrics = platform::metrics;
  const std::vector<std::string_view> text = fuzz::Sections(data, size, 5);
  const std::string& folder = fuzz::TempFolder();
  const std::string proc = folder + "/proc";
  const std::string sys = folder + "/sys";
  fuzz::WriteFile(proc + "/stat", text[0]);
  fuzz::WriteFile(proc + "/meminfo", text[2]);
  fuzz::WriteFile(proc + "/net/dev", text[3]);
  fuzz::WriteFile(sys + "/class/net/eth0/flags", text[4]);
  fuzz::WriteFile(sys + "/class/net/lo/flags", text[4]);

  metrics::SampleStore store;
  metrics::CpuCollector cpu(proc);
  (void)cpu.Gather(store);
  fuzz::WriteFile(proc + "/stat", text[1]);
  (void)cpu.Gather(store);
  (void)metrics::MemoryCollector(proc).Gather(store);
  metrics::NetworkCollector network(proc, sys);
  if (network.Init().ok()) (void)network.Gather(store);

  for (const metrics::Sample& sample : store.Take()) {
    for (const auto& [key, value] : sample.fields) {
      (void)sample.Float(key);
      (void)sample.Count(key);
    }
  }
  return 0;
}
