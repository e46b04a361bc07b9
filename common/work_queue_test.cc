#include "common/work_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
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

TEST(WorkQueue, VisitsWhatVisitsQueueOnceEachWithAtMostTheGivenThreadsAtOnce) {
  for (size_t threads : {0, 1, 2, 8}) {
    Tree tree(12);
    WorkQueue<int> queue(WorkQueue<int>::kNewestFirst);
    queue.Push(1);
    std::mutex mu;
    std::set<size_t> workers;
    std::atomic<size_t> at_once{0};
    std::atomic<size_t> most{0};
    queue.Run(threads, [&](size_t worker, int& n) {
      const size_t now = ++at_once;
      size_t seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lock(mu);
        workers.insert(worker);
      }
      tree.Visit(queue, n);
      --at_once;
    });
    for (int n = 1; n < 2 * tree.last; ++n) ASSERT_EQ(tree.visits[n], 1) << n;
    EXPECT_LE(most.load(), std::max<size_t>(threads, 1)) << threads;
    EXPECT_LT(*workers.rbegin(), std::max<size_t>(threads, 1)) << threads;
  }
}

// One worker number is never visiting twice at once: per-worker state needs no lock.
TEST(WorkQueue, AWorkerNumberVisitsOneItemAtATime) {
  Tree tree(12);
  WorkQueue<int> queue(WorkQueue<int>::kNewestFirst);
  queue.Push(1);
  std::vector<std::atomic<int>> busy(8);
  queue.Run(8, [&](size_t worker, int& n) {
    EXPECT_EQ(busy[worker]++, 0) << worker;
    tree.Visit(queue, n);
    busy[worker]--;
  });
}

// A walk inside a visit of a walk inside a task, four deep, on a pool of one thread: every
// caller does what no pool thread takes, so nothing waits for a thread that never comes.
TEST(WorkQueue, NestedRunsEndOnAPoolOfOneThread) {
  for (size_t pool_threads : {1, 4}) {
    Executor pool(pool_threads);
    std::atomic<int> leaves{0};
    std::function<void(int)> walk = [&](int depth) {
      WorkQueue<int> queue(WorkQueue<int>::kNewestFirst, pool);
      for (int i = 0; i < 4; ++i) queue.Push(i);
      queue.Run(8, [&](size_t, int&) {
        if (depth == 0) {
          ++leaves;
        } else {
          walk(depth - 1);
        }
      });
    };
    std::atomic<bool> done{false};
    pool.Submit([&] {
      walk(3);
      done = true;
    });
    for (int i = 0; i < 60000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done) << pool_threads;
    EXPECT_EQ(leaves, 4 * 4 * 4 * 4);
    EXPECT_EQ(pool.threads_started(), pool_threads);
  }
}

// A pool whose threads are all held elsewhere: the caller does all the work itself.
TEST(WorkQueue, WithNoPoolThreadFreeTheCallerWorksAlone) {
  Executor pool(2);
  std::mutex held;
  std::unique_lock hold(held);
  for (int i = 0; i < 2; ++i) pool.Submit([&] { std::lock_guard wait(held); });
  Tree tree(8);
  WorkQueue<int> queue(WorkQueue<int>::kNewestFirst, pool);
  queue.Push(1);
  std::set<size_t> workers;
  queue.Run(4, [&](size_t worker, int& n) {
    workers.insert(worker);
    tree.Visit(queue, n);
  });
  for (int n = 1; n < 2 * tree.last; ++n) ASSERT_EQ(tree.visits[n], 1) << n;
  EXPECT_EQ(workers, std::set<size_t>{0});
  hold.unlock();
}

TEST(WorkQueue, NothingQueuedIsAnEmptyWalk) {
  WorkQueue<int> queue(WorkQueue<int>::kOldestFirst);
  int visits = 0;
  queue.Run(4, [&](size_t, int&) { ++visits; });
  EXPECT_EQ(visits, 0);
}

// The end of the walk waits for busy threads: a slow visit that queues late still has its
// items visited.
TEST(WorkQueue, TheWalkEndsOnlyWhenNobodyIsBusy) {
  WorkQueue<int> queue(WorkQueue<int>::kOldestFirst);
  queue.Push(0);
  std::atomic<int> visits{0};
  queue.Run(4, [&](size_t, int& n) {
    ++visits;
    if (n < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      queue.Push(n + 1);
    }
  });
  EXPECT_EQ(visits, 6);
}

TEST(WorkQueue, OrderOnOneThread) {
  for (auto order : {WorkQueue<int>::kNewestFirst, WorkQueue<int>::kOldestFirst}) {
    WorkQueue<int> queue(order);
    for (int n : {1, 2, 3}) queue.Push(n);
    queue.PushFirst(10);
    queue.PushFirst(11);
    std::string seen;
    queue.Run(1, [&](size_t, int& n) {
      absl::StrAppend(&seen, n, " ");
      if (n == 11) {
        int twelve = 12;
        EXPECT_TRUE(queue.TryPushFirst(twelve, 1));
        int thirteen = 13;
        EXPECT_FALSE(queue.TryPushFirst(thirteen, 1));
        EXPECT_EQ(thirteen, 13);
      }
    });
    EXPECT_EQ(seen, order == WorkQueue<int>::kNewestFirst ? "10 11 12 3 2 1 " : "10 11 12 1 2 3 ");
  }
}

TEST(WorkQueue, NoVisitStartsOnceStopIsRequested) {
  Tree tree(16);
  WorkQueue<int> queue(WorkQueue<int>::kNewestFirst);
  queue.Push(1);
  std::stop_source stop;
  std::atomic<int> visits{0};
  std::atomic<int> when_stopped{0};
  queue.Run(
      4,
      [&](size_t, int& n) {
        if (++visits == 100) {
          stop.request_stop();
          when_stopped = visits.load();
        }
        tree.Visit(queue, n);
      },
      stop.get_token());
  // Once the stop is requested, only visits the other three workers had already begun may
  // start.
  EXPECT_GE(visits, 100);
  EXPECT_LE(visits, when_stopped + 3);
}

}  // namespace
}  // namespace common
