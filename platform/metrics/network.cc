/*
 * Turns the kernel's interface table into one sample for each interface that is up and not
 * loopback. The whole table is parsed before any flags are read, so a malformed line fails the
 * gather with nothing added. Gather then walks the parsed interfaces in file order, reads each
 * one's flags, filters on them and adds its sample at once, which is why an error in a later flags
 * file leaves earlier samples in the store. Counters are passed on as read; no rates are computed.
 */
#include "platform/metrics/network.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/time/clock.h"
#include "common/path.h"
#include "common/read_file.h"
#include "common/status.h"

namespace platform::metrics {
namespace {

// Header lines are skipped by position; their text is not checked.
constexpr size_t kHeaderLines = 2;
constexpr size_t kCounters = 16;
constexpr uint64_t kIffUp = 0x1;
constexpr uint64_t kIffLoopback = 0x8;

struct Interface {
  std::string name;
  std::array<uint64_t, kCounters> counters;
};

// Why the line is malformed; empty when it is an interface, which is then put in `out`.
std::string ParseLine(absl::string_view line, Interface& out) {
  // Splitting at the colon rather than at blanks is what lets "eth0:123" yield the name eth0 and
  // the first counter 123.
  const size_t colon = line.find(':');
  if (colon == absl::string_view::npos) return "no \":\" after the interface name";
  const absl::string_view name = absl::StripAsciiWhitespace(line.substr(0, colon));
  // The name becomes part of a path under <sys>, so it may not climb out of its folder.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/ \t") != absl::string_view::npos) {
    return absl::StrCat("bad interface name \"", name, "\"");
  }
  // The columns are padded with runs of blanks; without SkipEmpty each extra blank would count as
  // an empty field and shift the counters.
  const std::vector<absl::string_view> fields =
      absl::StrSplit(line.substr(colon + 1), absl::ByAnyChar(" \t"), absl::SkipEmpty());
  // Fields past the sixteenth are accepted and ignored.
  if (fields.size() < kCounters) {
    return absl::StrCat(name, ": ", fields.size(), " counters, ", kCounters, " expected");
  }
  for (size_t i = 0; i < kCounters; ++i) {
    // Fails on overflow as well as on stray characters: 18446744073709551615 is accepted, one more
    // is not.
    if (!absl::SimpleAtoi(fields[i], &out.counters[i])) {
      return absl::StrCat(name, ": counter \"", fields[i], "\" is not a 64-bit count");
    }
  }
  out.name = std::string(name);
  return "";
}

absl::StatusOr<std::vector<Interface>> ReadInterfaces(const std::string& path) {
  absl::StatusOr<std::string> text = common::ReadFile(path);
  if (!text.ok()) return text.status();
  std::vector<Interface> interfaces;
  size_t line_number = 0;
  for (absl::string_view line : absl::StrSplit(*text, '\n')) {
    ++line_number;
    if (line_number <= kHeaderLines || absl::StripAsciiWhitespace(line).empty()) continue;
    // The counters are uninitialised here. ParseLine either fills all of them or returns a reason,
    // in which case the interface is discarded.
    Interface interface;
    const std::string reason = ParseLine(line, interface);
    if (!reason.empty()) return common::Error(absl::StrCat(path, ":", line_number, ": ", reason));
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

}  // namespace

NetworkCollector::NetworkCollector(std::string proc_root, std::string sys_root)
    : proc_root_(std::move(proc_root)), sys_root_(std::move(sys_root)) {}

absl::Status NetworkCollector::Init() {
  // The text is read and thrown away without parsing, so a malformed line first shows up in
  // Gather.
  return common::ReadFile(common::JoinPath(proc_root_, "net/dev")).status();
}

absl::Status NetworkCollector::Gather(SampleStore& store) {
  absl::StatusOr<std::vector<Interface>> interfaces =
      ReadInterfaces(common::JoinPath(proc_root_, "net/dev"));
  if (!interfaces.ok()) return interfaces.status();
  for (const Interface& interface : *interfaces) {
    const std::string flags_path =
        common::JoinPath(sys_root_, absl::StrCat("class/net/", interface.name, "/flags"));
    absl::StatusOr<std::string> text = common::ReadFile(flags_path);
    if (!text.ok()) continue;  // gone since net/dev was read
    uint64_t flags;
    // The parser takes an optional 0x prefix and surrounding white space, so the file's line feed
    // needs no stripping first.
    if (!absl::SimpleHexAtoi(*text, &flags)) {
      return common::Error(absl::StrCat(flags_path, ": \"",
                                        absl::StripAsciiWhitespace(*text),
                                        "\" is not a hex number"));
    }
    // 0x1003 has bit 0x1 set and 0x8 clear, so it is kept; 0x9 is dropped as loopback and 0x1002
    // as down.
    if ((flags & kIffUp) == 0 || (flags & kIffLoopback) != 0) continue;
    const std::array<uint64_t, kCounters>& c = interface.counters;
    Sample sample;
    sample.measurement = "net";
    sample.tags["interface"] = interface.name;
    // Receive counters are at 0 to 7 and transmit counters at 8 to 15. The ones not picked here
    // must still parse for the line to be accepted.
    sample.fields = {
        {"bytes_recv", c[0]}, {"packets_recv", c[1]}, {"err_in", c[2]},  {"drop_in", c[3]},
        {"bytes_sent", c[8]}, {"packets_sent", c[9]}, {"err_out", c[10]}, {"drop_out", c[11]},
    };
    sample.time = absl::Now();
    store.Add(std::move(sample));
  }
  return absl::OkStatus();
}

}  // namespace platform::metrics
