#include "common/periodic_task.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/testing/eventually.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using ::common::testing::Eventually;

TEST(PeriodicTaskTest, TicksUntilStoppedThenRunsTheStopActionOnce) {
  std::atomic<int> ticks = 0, stops = 0;
  PeriodicTask task(absl::Milliseconds(5), [&] { ++ticks; }, [&] { ++stops; });
  ASSERT_TRUE(Eventually([&] { return ticks >= 3; }));
  task.Stop();
  const int after = ticks;
  task.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks, after);
  EXPECT_EQ(stops, 1);
}

TEST(PeriodicTaskTest, FirstTickWaitsOneIntervalUnlessAskedToRunAtStart) {
  std::atomic<int> late = 0, early = 0;
  {
    PeriodicTask a(absl::Hours(1), [&] { ++late; });
    PeriodicTask b(absl::Hours(1), [&] { ++early; }, {}, PeriodicTask::First::kAtStart);
    ASSERT_TRUE(Eventually([&] { return early == 1; }));
  }  // destructors stop at once, without waiting for the hour
  EXPECT_EQ(late, 0);
  EXPECT_EQ(early, 1);
}

TEST(PeriodicTaskTest, SlowRunsDropTicksInsteadOfCatchingUp) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> ticks = 0;
  std::atomic<bool> slow_done = false;
  Clock::time_point slow_end;
  PeriodicTask task(absl::Milliseconds(10), [&] {
    if (++ticks > 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // twenty ticks come due
    slow_end = Clock::now();
    slow_done = true;
  });
  ASSERT_TRUE(Eventually([&] { return slow_done.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  task.Stop();
  const auto elapsed = Clock::now() - slow_end;
  // On the fixed grid, at most one tick per period since the slow run ended, plus the one
  // held during it; a catching-up ticker would have run the twenty missed ones as well.
  EXPECT_LE(ticks - 1, elapsed / std::chrono::milliseconds(10) + 2);
}

TEST(PeriodicTaskTest, ATickDueDuringARunRunsAsSoonAsItEnds) {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::vector<Clock::time_point> starts, ends;
  // Ticks every 500 ms; the first run takes 1250 ms, so it ends half an interval before the
  // next tick is due. Nothing but the task's own thread lies between that end and the held
  // tick: only a pause of that thread longer than a quarter of a second could look like
  // waiting for the next tick.
  PeriodicTask task(absl::Milliseconds(500), [&] {
    std::lock_guard lock(mu);
    starts.push_back(Clock::now());
    if (starts.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1250));
    ends.push_back(Clock::now());
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return starts.size() >= 2;
  }));
  task.Stop();
  // The tick due during the slow run waited for it, not for the next tick 250 ms later.
  EXPECT_LT(starts[1] - ends[0], std::chrono::milliseconds(125));
}

}  // namespace
}  // namespace common
