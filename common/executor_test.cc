#include "common/executor.h"

#include <atomic>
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
  EXPECT_EQ(pool.threads_started(), 3u);
}

TEST(Executor, TheProcessPoolRunsBelowTheCallersPriority) {
  Executor& pool = Executor::Process();
  EXPECT_GE(pool.threads(), 4u);
  std::latch ran(1);
  absl::StatusOr<platform::thread::Priority> priority;
  pool.Submit([&] {
    priority = platform::thread::ThisThreadPriority();
    ran.count_down();
  });
  ran.wait();
  ASSERT_TRUE(priority.ok()) << priority.status();
  EXPECT_GE(priority->nice, platform::thread::kBackgroundNice);
  EXPECT_TRUE(priority->io_idle);
}

}  // namespace
}  // namespace common
