#include "common/task_group.h"

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"

namespace common {
namespace {

TEST(TaskGroup, WaitReturnsOnceEveryTaskHasRun) {
  Executor pool(4);
  TaskGroup group(0, pool);
  std::atomic<int> ran{0};
  for (int i = 0; i < 1000; ++i) group.Run([&] { ++ran; });
  group.Wait();
  EXPECT_EQ(ran, 1000);
  // The group serves again after a Wait.
  group.Run([&] { ++ran; });
  group.Wait();
  EXPECT_EQ(ran, 1001);
}

// With `limit` tasks in flight, the next one runs on the caller before Run returns.
TEST(TaskGroup, PastTheLimitTheCallerRunsTheTaskItself) {
  Executor pool(2);
  std::latch release(1);
  TaskGroup group(2, pool);
  std::atomic<int> started{0};
  for (int i = 0; i < 2; ++i) {
    group.Run([&] {
      ++started;
      release.wait();
    });
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  group.Run([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, caller);
  release.count_down();
  group.Wait();
  EXPECT_EQ(started, 2);
}

// Tasks that start tasks, several levels deep, on a pool of one thread whose thread is the
// first caller: each waiter runs what no pool thread has taken.
TEST(TaskGroup, NestedGroupsEndOnAPoolOfOneThread) {
  Executor pool(1);
  std::atomic<int> leaves{0};
  std::function<void(int)> fan_out = [&](int depth) {
    if (depth == 0) {
      ++leaves;
      return;
    }
    TaskGroup group(2, pool);
    for (int i = 0; i < 3; ++i) group.Run([&, depth] { fan_out(depth - 1); });
    group.Wait();
  };
  std::latch done(1);
  pool.Submit([&] {
    fan_out(5);
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(leaves, 3 * 3 * 3 * 3 * 3);
  EXPECT_EQ(pool.threads_started(), 1u);
}

// A task queued by a running task while the owner already waits is still waited for.
TEST(TaskGroup, TasksQueuedByTasksAreWaitedFor) {
  Executor pool(2);
  TaskGroup group(0, pool);
  std::atomic<int> ran{0};
  group.Run([&] {
    for (int i = 0; i < 10; ++i) group.Run([&] { ++ran; });
  });
  group.Wait();
  EXPECT_EQ(ran, 10);
}

}  // namespace
}  // namespace common
