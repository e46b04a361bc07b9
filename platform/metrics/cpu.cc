#include "platform/metrics/cpu.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/numeric/int128.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/time/clock.h"
#include "common/path.h"
#include "common/read_file.h"
#include "common/status.h"

namespace platform::metrics {
namespace {

// user, nice, system and idle are on every kernel's line; iowait, irq, softirq, steal, guest
// and guest_nice came later, one or two at a time.
constexpr size_t kMinColumns = 4;
constexpr size_t kColumns = 10;

// The entry a line's first field names: "cpu" is "cpu-total", "cpuN" itself; "" for any other
// field, which is not a CPU line.
std::string EntryName(absl::string_view first) {
  if (!absl::ConsumePrefix(&first, "cpu")) return "";
  if (first.empty()) return "cpu-total";
  for (char c : first) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return "";
  }
  return absl::StrCat("cpu", first);
}

// Counters stay whole ticks until a share is taken: differences of whole numbers are exact,
// so a Δtotal of 0 is 0 and never a rounding crumb on either side of it. 128 bits hold any
// sum or difference of 64-bit counters.
absl::int128 Ticks(uint64_t later, uint64_t earlier) {
  return absl::int128(later) - absl::int128(earlier);
}

}  // namespace

CpuCollector::CpuCollector(std::string proc_root)
    : proc_root_(std::move(proc_root)),
      ticks_per_second_(static_cast<double>(sysconf(_SC_CLK_TCK))) {}

absl::Status CpuCollector::Init() {
  return common::ReadFile(common::JoinPath(proc_root_, "stat")).status();
}

absl::StatusOr<std::vector<std::pair<std::string, CpuCollector::Times>>> CpuCollector::Read()
    const {
  const std::string path = common::JoinPath(proc_root_, "stat");
  absl::StatusOr<std::string> text = common::ReadFile(path);
  if (!text.ok()) return text.status();

  std::vector<std::pair<std::string, Times>> entries;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(*text, '\n')) {
    ++line_number;
    const std::vector<absl::string_view> fields =
        absl::StrSplit(line, absl::ByAnyChar(" \t"), absl::SkipEmpty());
    if (fields.empty()) continue;
    std::string name = EntryName(fields[0]);
    if (name.empty()) continue;
    if (fields.size() - 1 < kMinColumns) {
      return common::Error(absl::StrCat(path, ":", line_number, ": ", fields.size() - 1,
                                        " columns, at least ", kMinColumns, " expected"));
    }
    std::array<uint64_t, kColumns> c{};  // columns the kernel does not write stay 0
    for (size_t i = 0; i < kColumns && i + 1 < fields.size(); ++i) {
      if (!absl::SimpleAtoi(fields[i + 1], &c[i])) {
        return common::Error(absl::StrCat(path, ":", line_number, ": column \"",
                                          fields[i + 1], "\" is not a tick count"));
      }
    }
    entries.emplace_back(std::move(name),
                         Times{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]});
  }
  return entries;
}

absl::Status CpuCollector::Gather(SampleStore& store) { return GatherFrom(store, false); }

absl::Status CpuCollector::GatherSinceBoot(SampleStore& store) { return GatherFrom(store, true); }

absl::Status CpuCollector::GatherFrom(SampleStore& store, bool from_boot) {
  absl::StatusOr<std::vector<std::pair<std::string, Times>>> current = Read();
  if (!current.ok()) return current.status();

  const absl::Time now = absl::Now();
  absl::Status result;
  for (const auto& [name, t] : *current) {
    static constexpr Times kBoot{};
    const auto it = previous_.find(name);
    if (it == previous_.end() && !from_boot) continue;
    const Times& p = it == previous_.end() ? kBoot : it->second;
    // Linux counts guest time inside user and guest_nice inside nice, so neither is added.
    const absl::int128 total = Ticks(t.user, p.user) + Ticks(t.system, p.system) +
                               Ticks(t.nice, p.nice) + Ticks(t.iowait, p.iowait) +
                               Ticks(t.irq, p.irq) + Ticks(t.softirq, p.softirq) +
                               Ticks(t.steal, p.steal) + Ticks(t.idle, p.idle);
    if (total < 0) {
      result = common::Error("current total CPU time is less than previous total CPU time");
      break;
    }
    if (total == 0) continue;
    const double total_seconds = static_cast<double>(total) / ticks_per_second_;
    const auto usage = [&](absl::int128 ticks) {
      return 100 * (static_cast<double>(ticks) / ticks_per_second_) / total_seconds;
    };
    Sample sample;
    sample.measurement = "cpu";
    sample.tags["cpu"] = name;
    sample.fields = {
        {"usage_user", usage(Ticks(t.user, p.user) - Ticks(t.guest, p.guest))},
        {"usage_system", usage(Ticks(t.system, p.system))},
        {"usage_idle", usage(Ticks(t.idle, p.idle))},
        {"usage_nice", usage(Ticks(t.nice, p.nice) - Ticks(t.guest_nice, p.guest_nice))},
        {"usage_iowait", usage(Ticks(t.iowait, p.iowait))},
        {"usage_irq", usage(Ticks(t.irq, p.irq))},
        {"usage_softirq", usage(Ticks(t.softirq, p.softirq))},
        {"usage_steal", usage(Ticks(t.steal, p.steal))},
        {"usage_guest", usage(Ticks(t.guest, p.guest))},
        {"usage_guest_nice", usage(Ticks(t.guest_nice, p.guest_nice))},
    };
    sample.time = now;
    store.Add(std::move(sample));
  }
  // Also after a failure: the next gather measures from what this one read, so a counter
  // that went back costs one gather, not every gather after it.
  previous_.clear();
  for (auto& [name, t] : *current) previous_.insert_or_assign(std::move(name), t);
  return result;
}

}  // namespace platform::metrics
