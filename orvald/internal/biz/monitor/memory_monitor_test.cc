/*
 * Drives MemoryMonitor with a made-up meminfo file and a hand-moved clock, so that expiry is
 * tested without waiting. Each test rewrites the file between reads and tells from the values
 * whether the cache or the file answered.
 */
#include "orvald/internal/biz/monitor/memory_monitor.h"

#include <unistd.h>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"

namespace orvald::monitor {
namespace {

using ::testing::Pair;

class MemoryMonitorTest : public ::testing::Test {
 protected:
  MemoryMonitorTest() {
    auto m = NewMemoryMonitor({tree_.Path("proc"), clock_.Fn()});
    EXPECT_TRUE(m.ok());
    monitor_ = *std::move(m);
  }

  // MemTotal 1000 pages; `free` and `inactive` in pages.
  void MemInfo(long free, long inactive) {
    // Kilobytes per page, so the expected percentages hold on any page size: with 4096-byte pages
    // this is 4 and MemTotal is 4000 kB.
    const long kb = sysconf(_SC_PAGESIZE) / 1024;
    tree_.Text("proc/meminfo", absl::StrCat("MemTotal: ", 1000 * kb, " kB\nMemFree: ", free * kb,
                                            " kB\nActive: 0 kB\nInactive: ", inactive * kb,
                                            " kB\n"));
  }
  uint64_t Bytes(long pages) { return static_cast<uint64_t>(pages) * sysconf(_SC_PAGESIZE); }

  common::testing::TempTree tree_;
  testing::FakeClock clock_;
  std::unique_ptr<MemoryMonitor> monitor_;
};

TEST_F(MemoryMonitorTest, AReadingIsServedFor2s) {
  MemInfo(200, 50);  // used: 750 of 1000 pages
  EXPECT_THAT(*monitor_->MemoryUsageInLast2Sec(), Pair(75.0f, Bytes(250)));
  MemInfo(100, 0);
  clock_.Advance(absl::Seconds(1));
  EXPECT_THAT(*monitor_->MemoryUsageInLast2Sec(), Pair(75.0f, Bytes(250)));
  // Now 2.1 s after the first reading. The hit at 1 s did not prolong the entry's life.
  clock_.Advance(absl::Seconds(1.1));
  EXPECT_THAT(*monitor_->MemoryUsageInLast2Sec(), Pair(90.0f, Bytes(100)));
}

TEST_F(MemoryMonitorTest, AFailedReadingIsNotCached) {
  auto failed = monitor_->MemoryUsageInLast2Sec();
  EXPECT_THAT(std::string(failed.status().message()), ::testing::StartsWith("gather memory metrics: "));
  // The clock stands still here, so a cached failure would still be served below.
  MemInfo(500, 0);
  EXPECT_THAT(*monitor_->MemoryUsageInLast2Sec(), Pair(50.0f, Bytes(500)));
}

}  // namespace
}  // namespace orvald::monitor
