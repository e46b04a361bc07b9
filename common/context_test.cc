/*
 * Checks deadlines, cancellation and probes through parent and child contexts with real threads
 * and the real clock. The 30-second waits are upper limits that a passing run does not come near.
 */
#include "common/context.h"

#include <atomic>
#include <thread>

#include "absl/time/clock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

TEST(ContextTest, DeadlineExpiresAndIsInheritedByChildren) {
  auto ctx = Context::WithTimeout(Context::Background(), absl::Milliseconds(30));
  auto child = Context::WithDeadline(ctx, absl::Now() + absl::Hours(1));
  ASSERT_TRUE(child->deadline().has_value());
  EXPECT_LE(*child->deadline(), *ctx->deadline());
  // The child asked for an hour but was given its parent's 30 ms, which is what ends this wait.
  EXPECT_TRUE(child->WaitFor(absl::Seconds(30)));
  EXPECT_EQ(ctx->Err().code(), absl::StatusCode::kDeadlineExceeded);
  EXPECT_EQ(child->Err().message(), "context deadline exceeded");
}

TEST(ContextTest, CancelReachesWaitingDescendantsButNotTheParent) {
  auto root = Context::Background();
  auto mid = Context::WithCancel(root);
  auto leaf = Context::WithCancel(mid);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    leaf->Wait();
    woke = true;
  });
  // Times out after 5 ms, which shows the leaf is not done before its parent is cancelled.
  EXPECT_FALSE(leaf->WaitFor(absl::Milliseconds(5)));
  mid->Cancel();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(leaf->Err().code(), absl::StatusCode::kCancelled);
  EXPECT_EQ(leaf->Err().message(), "context canceled");
  EXPECT_FALSE(root->Done());
  EXPECT_FALSE(Context::Background()->deadline().has_value());
}

TEST(ContextTest, ProbeCancelsAWaiter) {
  std::atomic<bool> gone{false};
  auto ctx = Context::WithCancelProbe(Context::Background(), [&] { return gone.load(); });
  // The child has no probe of its own, so its wait has to find and poll the parent's.
  auto child = Context::WithTimeout(ctx, absl::Hours(1));
  EXPECT_FALSE(child->Done());
  std::thread flip([&] { gone = true; });
  EXPECT_TRUE(child->WaitFor(absl::Seconds(30)));
  flip.join();
  EXPECT_EQ(child->Err().code(), absl::StatusCode::kCancelled);
}

TEST(ContextTest, FirstCauseWins) {
  auto ctx = Context::WithTimeout(Context::Background(), absl::Milliseconds(1));
  ctx->Wait();
  // Wait() returned because the deadline passed, so Cancel() finds the context done and leaves the
  // cause alone.
  ctx->Cancel();
  EXPECT_EQ(ctx->Err().code(), absl::StatusCode::kDeadlineExceeded);
}

}  // namespace
}  // namespace common
