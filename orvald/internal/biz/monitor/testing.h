#ifndef ORVALD_INTERNAL_BIZ_MONITOR_TESTING_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_TESTING_H_

// Test-only helpers of the monitor tests: /proc and /sys fixture files, and the shared
// settable clock and captured log.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "common/testing/fake_clock.h"
#include "common/testing/log_capture.h"
#include "common/testing/temp_tree.h"

namespace orvald::monitor::testing {

using common::testing::FakeClock;
using common::testing::LogCapture;

// Writes <proc>/stat from tick counts: one line for the machine ("cpu") and one per CPU.
// Each entry is {user, nice, system, idle}.
struct Ticks {
  long user, nice, system, idle;
};
inline void WriteStat(common::testing::TempTree& t, const Ticks& total,
                      const std::vector<Ticks>& cpus) {
  auto line = [](const std::string& name, const Ticks& k) {
    return absl::StrCat(name, " ", k.user, " ", k.nice, " ", k.system, " ", k.idle,
                        " 0 0 0 0 0 0\n");
  };
  std::string text = line("cpu ", total);
  for (size_t i = 0; i < cpus.size(); ++i) text += line(absl::StrCat("cpu", i), cpus[i]);
  t.Text("proc/stat", text + "intr 1 2 3\nctxt 42\n");
}

// Writes <proc>/net/dev with the received and sent byte totals of each interface, and the
// interfaces' flags under <sys>/class/net ("0x1003": up; "0x1002": down; "0x9": loopback).
struct Interface {
  std::string name;
  unsigned long long recv, sent;
  std::string flags = "0x1003";
};
inline void WriteNetDev(common::testing::TempTree& t, const std::vector<Interface>& ifaces) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
      "errs drop fifo colls carrier compressed\n";
  for (const Interface& i : ifaces) {
    absl::StrAppend(&text, "  ", i.name, ": ", i.recv, " 1 0 0 0 0 0 0 ", i.sent,
                    " 1 0 0 0 0 0 0\n");
    t.Text("sys/class/net/" + i.name + "/flags", i.flags + "\n");
  }
  t.Text("proc/net/dev", text);
}

}  // namespace orvald::monitor::testing

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_TESTING_H_
