/*
 * Compares the test thread's priority before and after a second thread lowers itself; the two
 * readings must match.
 */
#include "platform/thread/priority.h"

#include <thread>

#include "gtest/gtest.h"

namespace platform::thread {
namespace {

// On a thread of its own: the test's thread keeps its priority.
TEST(PriorityTest, LowerThisThreadLowersOnlyTheCallingThread) {
  absl::StatusOr<Priority> before = ThisThreadPriority();
  ASSERT_TRUE(before.ok()) << before.status();
  // The join ends the lowering before the second reading; a failed ASSERT leaves just the lambda.
  std::thread([] {
    ASSERT_TRUE(LowerThisThread().ok());
    absl::StatusOr<Priority> lowered = ThisThreadPriority();
    ASSERT_TRUE(lowered.ok()) << lowered.status();
    // Not equality, since an inherited nice above 10 is kept.
    EXPECT_GE(lowered->nice, kBackgroundNice);
    EXPECT_TRUE(lowered->io_idle);
  }).join();
  absl::StatusOr<Priority> after = ThisThreadPriority();
  ASSERT_TRUE(after.ok()) << after.status();
  EXPECT_EQ(after->nice, before->nice);
  EXPECT_EQ(after->io_idle, before->io_idle);
}

}  // namespace
}  // namespace platform::thread
