#include "common/for_each_index.h"

#include <atomic>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace common {
namespace {

TEST(ForEachIndex, RunsEveryIndexOnceOnAtMostTheGivenThreads) {
  for (size_t n : {0, 1, 5, 100}) {
    std::mutex mu;
    std::vector<int> runs(n);
    std::set<std::thread::id> threads;
    // The lock guards the set of thread ids, which the workers fill concurrently.
    ForEachIndex(n, 3, [&](size_t i) {
      std::lock_guard lock(mu);
      ++runs[i];
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(runs, std::vector<int>(n, 1)) << n;
    EXPECT_LE(threads.size(), 3u) << n;
  }
}

TEST(ForEachIndex, ZeroThreadsStillRunsOnTheCaller) {
  std::atomic<int> runs{0};
  // A count of 0 is raised to 1, which means no helpers and the caller doing all 4 items.
  ForEachIndex(4, 0, [&](size_t) { runs++; });
  EXPECT_EQ(runs, 4);
}

TEST(ForEachIndex, StartsNothingOnceStopIsRequested) {
  std::stop_source stop;
  std::atomic<int> runs{0};
  std::atomic<int> when_stopped{0};
  ForEachIndex(
      1000, 4,
      [&](size_t i) {
        if (runs++ == 10) {
          stop.request_stop();
          when_stopped = runs.load();
        }
      },
      stop.get_token());
  // Once the stop is requested, only the items the other three had already taken may start
  // (the others may run many before the thread that asks gets round to it).
  EXPECT_GE(runs, 11);
  EXPECT_LE(runs, when_stopped + 3);
}

}  // namespace
}  // namespace common
