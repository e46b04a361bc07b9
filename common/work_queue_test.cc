/*
 * Exercises the pool with int items, in several tests through a tree whose visits queue further
 * items and count how often each number comes up. The tests cover complete runs, the order on one
 * thread, a stop request, and a process that cannot start threads, which is tried in a child
 * because the limit would stay in force here.
 */
#include "common/work_queue.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/testing/child.h"
#include "gtest/gtest.h"

namespace common {
namespace {

// A binary tree of `depth` levels below item 1: visiting n queues 2n and 2n + 1.
struct Tree {
  // Items run from 1 to 2 * last - 1 and slot 0 stays unused: depth 12 gives last = 4096 and items
  // 1 to 8191. The counters are atomic because visits run on several threads at once.
  explicit Tree(int depth) : last(1 << depth), visits(2 * last) {}
  void Visit(WorkQueue<int>& queue, int n) {
    ++visits[n];
    if (n < last) {
      queue.Push(2 * n);
      queue.Push(2 * n + 1);
    }
  }
  const int last;
  std::vector<std::atomic<int>> visits;
};

TEST(WorkQueue, VisitsWhatVisitsQueueOnceEachOnAtMostTheGivenThreads) {
  // With 0 threads Run behaves as with 1: it starts no helper, and the caller works as worker 0.
  for (size_t threads : {0, 1, 2, 8}) {
    Tree tree(12);
    WorkQueue<int> queue(WorkQueue<int>::kNewestFirst);
    queue.Push(1);
    std::mutex mu;
    std::set<std::thread::id> ids;
    std::set<size_t> workers;
    ASSERT_TRUE(queue
                    .Run(threads,
                         [&](size_t worker, int& n) {
                           {
                             std::lock_guard lock(mu);
                             ids.insert(std::this_thread::get_id());
                             workers.insert(worker);
                           }
                           tree.Visit(queue, n);
                         })
                    .ok());
    for (int n = 1; n < 2 * tree.last; ++n) ASSERT_EQ(tree.visits[n], 1) << n;
    // An upper bound only, since a helper may find the work done before it gets an item.
    EXPECT_LE(ids.size(), std::max<size_t>(threads, 1)) << threads;
    EXPECT_LT(*workers.rbegin(), std::max<size_t>(threads, 1)) << threads;
  }
}

TEST(WorkQueue, NothingQueuedIsAnEmptyWalk) {
  WorkQueue<int> queue(WorkQueue<int>::kOldestFirst);
  int visits = 0;
  EXPECT_TRUE(queue.Run(4, [&](size_t, int&) { ++visits; }).ok());
  EXPECT_EQ(visits, 0);
}

// The end of the walk waits for busy threads: a slow visit that queues late still has its
// items visited.
TEST(WorkQueue, TheWalkEndsOnlyWhenNobodyIsBusy) {
  WorkQueue<int> queue(WorkQueue<int>::kOldestFirst);
  queue.Push(0);
  std::atomic<int> visits{0};
  ASSERT_TRUE(queue
                  .Run(4,
                       [&](size_t, int& n) {
                         ++visits;
                         // Items 0 to 4 each queue the next one, which makes six visits in a
                         // chain. While one sleeps the queue is empty, and only the busy count
                         // tells the other threads that more may come.
                         if (n < 5) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(20));
                           queue.Push(n + 1);
                         }
                       })
                  .ok());
  EXPECT_EQ(visits, 6);
}

TEST(WorkQueue, OrderOnOneThread) {
  for (auto order : {WorkQueue<int>::kNewestFirst, WorkQueue<int>::kOldestFirst}) {
    WorkQueue<int> queue(order);
    for (int n : {1, 2, 3}) queue.Push(n);
    queue.PushFirst(10);
    queue.PushFirst(11);
    std::string seen;
    ASSERT_TRUE(queue
                    .Run(1,
                         [&](size_t, int& n) {
                           absl::StrAppend(&seen, n, " ");
                           if (n == 11) {
                             int twelve = 12;
                             // 10 and 11 are both taken by now, so no front item waits: 12 fits
                             // the limit of 1, and 13 then finds it reached.
                             EXPECT_TRUE(queue.TryPushFirst(twelve, 1));
                             int thirteen = 13;
                             EXPECT_FALSE(queue.TryPushFirst(thirteen, 1));
                             EXPECT_EQ(thirteen, 13);
                           }
                         })
                    .ok());
    EXPECT_EQ(seen, order == WorkQueue<int>::kNewestFirst ? "10 11 12 3 2 1 " : "10 11 12 1 2 3 ");
  }
}

TEST(WorkQueue, NoVisitStartsOnceStopIsRequested) {
  Tree tree(16);
  WorkQueue<int> queue(WorkQueue<int>::kNewestFirst);
  queue.Push(1);
  std::stop_source stop;
  std::atomic<int> visits{0};
  ASSERT_TRUE(queue
                  .Run(
                      4,
                      [&](size_t, int& n) {
                        // The counter hits 100 once, so a single visit asks for the stop; the
                        // tree's 131071 items keep the work from running out before that.
                        if (++visits == 100) stop.request_stop();
                        tree.Visit(queue, n);
                      },
                      stop.get_token())
                  .ok());
  // The visit that asked for the stop and those already under way on the other threads.
  EXPECT_GE(visits, 100);
  EXPECT_LE(visits, 100 + 3);
}

// Nobody owns no other process here, so a limit of one process leaves no room for a thread.
TEST(WorkQueue, AtTheThreadLimitTheCallerWorksAloneOrRefuses) {
  // Run as nobody because the kernel does not hold root to this limit.
  const std::string outcome = testing::RunWithLimit({RLIMIT_NPROC, 1}, true, [] {
    std::string report;
    for (auto alone : {WorkQueue<int>::kWorkAlone, WorkQueue<int>::kRefuse}) {
      Tree tree(6);
      WorkQueue<int> queue(WorkQueue<int>::kNewestFirst);
      queue.Push(1);
      std::atomic<int> visits{0};
      std::set<size_t> workers;
      const absl::Status run = queue.Run(
          4,
          [&](size_t worker, int& n) {
            ++visits;
            workers.insert(worker);
            tree.Visit(queue, n);
          },
          {}, alone);
      absl::StrAppend(&report, run.ok() ? "ok" : run.message(), " ", visits.load(), " ",
                      workers.size(), "; ");
    }
    // The findings go back as text, because a gtest failure recorded in the child would not reach
    // the parent.
    return report;
  });
  // Depth 6 gives items 1 to 127, all visited by worker 0; the refusal returns before any visit,
  // so both its counts are 0.
  EXPECT_EQ(outcome, "ok 127 1; resource temporarily unavailable 0 0; ");
}

}  // namespace
}  // namespace common
