#ifndef ORVALD_INTERNAL_BIZ_MONITOR_TESTING_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_TESTING_H_

// Test-only helpers of the monitor tests: a settable clock, a captured log and /proc and /sys
// fixture files.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "common/testing/temp_tree.h"

namespace orvald::monitor::testing {

// A clock that stands still until a test moves it.
class FakeClock {
 public:
  absl::Time Now() const {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Advance(absl::Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::function<absl::Time()> Fn() {
    return [this] { return Now(); };
  }

 private:
  mutable std::mutex mu_;
  absl::Time now_ = absl::FromUnixSeconds(1'800'000'000);
};

// The lines a plain logger wrote.
class LogCapture {
 public:
  common::Logger logger() {
    return common::Logger::Plain([this](absl::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines that contain `part`.
  std::vector<std::string> With(absl::string_view part) const {
    std::vector<std::string> out;
    for (const std::string& l : lines()) {
      if (absl::StrContains(l, part)) out.push_back(l);
    }
    return out;
  }
  // Waits up to 10 s for a line that contains `part`.
  bool WaitFor(absl::string_view part) const {
    for (int i = 0; i < 1000; ++i) {
      if (!With(part).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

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
