/*
 * Reads the memory sizes in <proc>/meminfo and adds one "mem" sample per successful gather.
 * ReadMeminfo picks out the wanted lines and converts them to bytes; Gather checks that the needed
 * ones are there, rounds them down to whole pages and derives the used and available amounts.
 * Nothing is kept between gathers, and each failure returns before the store is touched.
 */
#include "platform/metrics/memory.h"

#include <unistd.h>

#include <limits>
#include <map>
#include <utility>

#include "absl/numeric/int128.h"
#include "absl/status/statusor.h"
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

// Gather fails when one of these is missing, which is what lets it call at() on them afterwards; a
// name read that way must be listed here.
constexpr const char* kNeeded[] = {"MemTotal", "MemFree", "Inactive", "Active"};
// A missing line of this kind counts as 0 instead of failing the gather.
constexpr const char* kOptional[] = {"Unevictable"};

// Compares whole names, so "Active(anon)" does not pass for "Active".
bool IsWanted(absl::string_view name) {
  for (const char* n : kNeeded) {
    if (name == n) return true;
  }
  for (const char* n : kOptional) {
    if (name == n) return true;
  }
  return false;
}

// The values of the lines the collector uses, in bytes, by name. Other lines are not looked
// at: their format is none of our business, and a new kernel may add any.
absl::StatusOr<std::map<std::string, uint64_t, std::less<>>> ReadMeminfo(
    const std::string& path) {
  absl::StatusOr<std::string> text = common::ReadFile(path);
  if (!text.ok()) return text.status();
  std::map<std::string, uint64_t, std::less<>> bytes;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(*text, '\n')) {
    ++line_number;
    const size_t colon = line.find(':');
    if (colon == absl::string_view::npos) continue;
    const absl::string_view name = line.substr(0, colon);
    if (!IsWanted(name)) continue;
    absl::string_view value = absl::StripAsciiWhitespace(line.substr(colon + 1));
    // The unit may be absent. The blank left in front of it does no harm, as SimpleAtoi ignores
    // surrounding whitespace: "16 kB" becomes "16 " and then 16384 bytes.
    absl::ConsumeSuffix(&value, "kB");
    uint64_t kib;
    // The second test keeps the multiplication by 1024 from wrapping; the largest value accepted
    // is 2^54 - 1.
    if (!absl::SimpleAtoi(value, &kib) || kib > std::numeric_limits<uint64_t>::max() / 1024) {
      return common::Error(absl::StrCat(path, ":", line_number, ": ", name, " value \"",
                                        absl::StripAsciiWhitespace(line.substr(colon + 1)),
                                        "\" is not a size in kB"));
    }
    // If a name occurs twice, the later line wins.
    bytes.insert_or_assign(std::string(name), kib * 1024);
  }
  return bytes;
}

// Past 2^64 bytes only a fixture goes; it gets the largest count rather than a wrapped one.
uint64_t Saturated(absl::uint128 value) {
  return value > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                      : absl::Uint128Low64(value);
}

}  // namespace

MemoryCollector::MemoryCollector(std::string proc_root)
    : proc_root_(std::move(proc_root)),
      page_size_(static_cast<uint64_t>(sysconf(_SC_PAGESIZE))) {}

absl::Status MemoryCollector::Gather(SampleStore& store) {
  const std::string path = common::JoinPath(proc_root_, "meminfo");
  absl::StatusOr<std::map<std::string, uint64_t, std::less<>>> bytes = ReadMeminfo(path);
  if (!bytes.ok()) return bytes.status();
  for (const char* name : kNeeded) {
    if (!bytes->contains(name)) return common::Error(absl::StrCat(path, ": no ", name, " line"));
  }
  const uint64_t total = bytes->at("MemTotal");
  // The total is the divisor of both percentages.
  if (total == 0) return common::Error(absl::StrCat(path, ": MemTotal is 0"));

  const uint64_t page = page_size_;
  // Division drops partial pages: with 4096-byte pages, 10 kB is 2 pages and is reported as 8192
  // bytes. The "total" field keeps the unrounded size.
  const uint64_t total_pages = total / page;
  const uint64_t free_pages = bytes->at("MemFree") / page;
  const uint64_t inactive_pages = bytes->at("Inactive") / page;
  const uint64_t active_pages = bytes->at("Active") / page;
  const auto wired = bytes->find("Unevictable");
  const uint64_t wired_pages = wired != bytes->end() ? wired->second / page : 0;

  // Widened to 128 bits before adding and multiplying, since two sizes near 2^64 bytes would wrap
  // in 64. The result is not capped at the total, so available_percent can exceed 100.
  const uint64_t available =
      Saturated(absl::uint128(page) * (absl::uint128(free_pages) + inactive_pages));
  // The counters are summed per CPU and read one after the other, so free + inactive may
  // pass the total for a moment; used then bottoms out at 0 instead of wrapping.
  const uint64_t used = free_pages + inactive_pages < total_pages
                            ? page * (total_pages - free_pages - inactive_pages)
                            : 0;

  Sample sample;
  sample.measurement = "mem";
  // Sizes are stored as unsigned integers, percentages as doubles. With 1000 pages in total, 300
  // free and 200 inactive, 500 are used and both percentages come to 50 if the total is a whole
  // number of pages.
  sample.fields = {
      {"total", total},
      {"free", page * free_pages},
      {"inactive", page * inactive_pages},
      {"active", page * active_pages},
      {"wired", page * wired_pages},
      {"available", available},
      {"used", used},
      {"used_percent", 100 * static_cast<double>(used) / static_cast<double>(total)},
      {"available_percent", 100 * static_cast<double>(available) / static_cast<double>(total)},
  };
  sample.time = absl::Now();
  store.Add(std::move(sample));
  return absl::OkStatus();
}

}  // namespace platform::metrics
