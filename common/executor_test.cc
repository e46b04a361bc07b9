/*
 * Drives pools through their public interface, with latches ordering the pool threads against the
 * test thread. One test borrows the shared process pool and leaves it running; the others build
 * their own and shut it down to check what remains.
 */
#include "common/executor.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "gtest/gtest.h"
#include "platform/thread/priority.h"

namespace common {
namespace {

TEST(Executor, RunsEveryTicketOnItsOwnThreadsStartedOnce) {
  Executor pool(3);
  std::latch all(100);
  std::atomic<int> on_caller{0};
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < 100; ++i) {
    pool.Submit([&] {
      // Counted before the latch goes down, so the total is final once wait() returns.
      if (std::this_thread::get_id() == caller) ++on_caller;
      all.count_down();
    });
  }
  all.wait();
  EXPECT_EQ(on_caller, 0);
  EXPECT_EQ(pool.threads(), 3u);
  EXPECT_EQ(pool.threads_started(), 3u);
  pool.Shutdown();
  EXPECT_EQ(pool.threads(), 0u);
  // Shutdown clears workers_, but started_ only ever grows.
  EXPECT_EQ(pool.threads_started(), 3u);
}

TEST(Executor, TheProcessPoolRunsBelowTheCallersPriority) {
  Executor& pool = Executor::Process();
  EXPECT_GE(pool.threads(), 4u);
  std::latch ran(1);
  absl::StatusOr<platform::thread::Priority> priority;
  pool.Submit([&] {
    // A plain write: the latch orders it before the test thread's read.
    priority = platform::thread::ThisThreadPriority();
    ran.count_down();
  });
  ran.wait();
  ASSERT_TRUE(priority.ok()) << priority.status();
  EXPECT_GE(priority->nice, platform::thread::kBackgroundNice);
  EXPECT_TRUE(priority->io_idle);
}

// Shutdown drops what is queued and waits for what runs.
TEST(Executor, ShutdownDropsTheQueuedTicketsAndWaitsForTheRunningOne) {
  Executor pool(1);
  std::latch running(1);
  std::latch release(1);
  std::atomic<bool> ended{false};
  pool.Submit([&] {
    running.count_down();
    release.wait();
    ended = true;
  });
  std::atomic<int> later{0};
  for (int i = 0; i < 5; ++i) pool.Submit([&] { ++later; });
  // Without this wait, Shutdown could drop the first ticket still queued, leaving ended false.
  running.wait();
  std::jthread shutdown([&] { pool.Shutdown(); });
  // The one thread is busy: only the shutdown empties the queue.
  for (int i = 0; i < 30000 && pool.queued() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pool.queued(), 0u);
  // Released only after the queue is seen empty; any earlier, the worker could go on to run some
  // of the five.
  release.count_down();
  shutdown.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(later, 0);
  pool.Submit([&] { ++later; });  // after the shutdown: nothing runs it
  EXPECT_EQ(pool.queued(), 0u);
}

}  // namespace
}  // namespace common
