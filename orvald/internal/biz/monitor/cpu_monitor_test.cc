#include "orvald/internal/biz/monitor/cpu_monitor.h"

#include "common/testing/eventually.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"

namespace orvald::monitor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FakeClock;
using testing::LogCapture;
using testing::Ticks;

class CPUMonitorTest : public ::testing::Test {
 protected:
  CPUMonitorTest() {
    Stat({0, 0, 0, 0});
    auto m = NewCPUMonitor(log_.logger(), {tree_.Path("proc"), clock_.Fn()});
    EXPECT_TRUE(m.ok()) << m.status();
    monitor_ = *std::move(m);
  }

  // Counters of the machine; its two CPUs share the ticks evenly.
  void Stat(Ticks total) {
    Ticks half{total.user / 2, total.nice / 2, total.system / 2, total.idle / 2};
    testing::WriteStat(tree_, total, {half, half});
  }
  // Writes the counters and gathers once.
  void GatherAt(Ticks total) {
    Stat(total);
    monitor_->Gather();
  }
  absl::StatusOr<float> Usage() { return monitor_->CPUUsageInLast2Sec(); }

  common::testing::TempTree tree_;
  FakeClock clock_;
  LogCapture log_;
  std::unique_ptr<CPUMonitor> monitor_;
};

TEST_F(CPUMonitorTest, UsageIsUserPlusSystemOfTheOldestUnreadTotalAndIsCachedFor2s) {
  EXPECT_EQ(Usage().status().message(), "cpu-total metrics not found");  // before any gather
  GatherAt({100, 0, 100, 100});  // the first gather only sets the base
  EXPECT_EQ(Usage().status().message(), "cpu-total metrics not found");
  GatherAt({130, 0, 120, 150});  // Δ: user 30, system 20, idle 50
  EXPECT_EQ(*Usage(), 50.0f);

  GatherAt({131, 0, 120, 249});  // 1 % busy
  GatherAt({220, 0, 120, 250});  // 90 % busy
  clock_.Advance(absl::Seconds(1));
  EXPECT_EQ(*Usage(), 50.0f);  // cached; the store is left alone
  clock_.Advance(absl::Seconds(1.5));
  EXPECT_FLOAT_EQ(*Usage(), 1.0f);  // the oldest total since the last miss, not the newest
  clock_.Advance(absl::Seconds(2));
  // That read emptied the store, the 90 % sample included: the last figure stands in.
  EXPECT_FLOAT_EQ(*Usage(), 1.0f);
  GatherAt({230, 0, 130, 250});  // 100 % busy
  EXPECT_FLOAT_EQ(*Usage(), 100.0f);  // it was not cached
}

TEST_F(CPUMonitorTest, StartingTheTaskGivesTheShareSinceBootAtOnce) {
  Stat({300, 0, 100, 600});  // user + system: 40 % since boot
  ASSERT_TRUE(monitor_->StartGathering(absl::Hours(1)).ok());
  EXPECT_FLOAT_EQ(*Usage(), 40.0f);
  // That first gather is the base of the next one, which measures one interval.
  clock_.Advance(absl::Seconds(3));
  GatherAt({310, 0, 100, 690});
  EXPECT_FLOAT_EQ(*Usage(), 10.0f);
  monitor_->StopGathering();
}

TEST_F(CPUMonitorTest, StoreWithoutTotalFailsAndIsEmptied) {
  GatherAt({100, 0, 100, 100});
  // The machine's counters stand still while the CPUs' move: per-CPU samples only.
  testing::WriteStat(tree_, {100, 0, 100, 100}, {{60, 0, 50, 50}, {50, 0, 50, 50}});
  monitor_->Gather();
  EXPECT_EQ(Usage().status().message(), "cpu-total metrics not found");
  GatherAt({150, 0, 100, 150});
  EXPECT_EQ(*Usage(), 50.0f);
}

TEST_F(CPUMonitorTest, NiceTimeIsNotCounted) {
  GatherAt({100, 100, 100, 100});
  GatherAt({100, 200, 100, 100});
  EXPECT_EQ(*Usage(), 0.0f);
}

TEST_F(CPUMonitorTest, AnUnreadStoreKeepsTheFirstTotalOnly) {
  GatherAt({0, 0, 0, 0});
  GatherAt({10, 0, 0, 90});  // 10 %
  for (int i = 1; i <= 2000; ++i) GatherAt({10 + 50 * i, 0, 0, 90 + 50 * i});  // 50 %
  EXPECT_FLOAT_EQ(*Usage(), 10.0f);
}

TEST_F(CPUMonitorTest, TheTaskLogsFailedGathersAndItsStop) {
  auto started = BootstrapCPUMonitor(log_.logger(), {absl::Milliseconds(2)},
                                     {tree_.Path("proc"), clock_.Fn()});
  ASSERT_TRUE(started.ok()) << started.status();
  constexpr char kBackwards[] =
      "ERROR metric-cpu-gathering=gather cpu metrics: current total CPU time is less than "
      "previous total CPU time";
  // Counters that jump up and fall back, until a gather has seen them fall.
  EXPECT_TRUE(common::testing::Eventually([&] {
    Stat({1000, 0, 1000, 1000});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Stat({0, 0, 0, 0});
    return !log_.With(kBackwards).empty();
  }));
  started->cleanup();
  EXPECT_THAT(log_.With("cpu gathering completed"),
              ElementsAre("INFO metric-cpu-gathering=cpu gathering completed"));
}

TEST(NewCPUMonitorTest, UnreadableCountersFailTheStart) {
  common::testing::TempTree tree;
  auto m = NewCPUMonitor(common::Logger::Plain([](absl::string_view) {}), {tree.Path("proc")});
  EXPECT_THAT(std::string(m.status().message()), ::testing::StartsWith("cpu stats: "));
}

}  // namespace
}  // namespace orvald::monitor
