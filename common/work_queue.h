#ifndef COMMON_WORK_QUEUE_H_
#define COMMON_WORK_QUEUE_H_

// Work that grows while it is done, such as a folder walk, where listing one folder queues its
// sub-folders. Run() hands the queued items to the calling thread and to up to `threads` - 1
// helpers on the process's pool (executor.h), each item to one of them, and returns when the
// work is over: nothing is queued and nothing is being visited (a visit under way might still
// queue more).
//
// Helpers come and go with the work: while fewer than `threads` - 1 are at it, every item
// queued sends a ticket for one more to the pool; a helper that finds the queue empty goes
// back to the pool at once, rather than hold a thread that other work could use. The caller
// never waits for a pool thread: it visits whatever is queued, and waits only while the last
// visits run elsewhere. So Run ends even when no pool thread is free, nested in a visit of
// another queue or in a task, at any depth.
//
// The queue has no bound: a visit queues what it finds without ever waiting for room. Items
// queued with PushFirst are taken before all others, oldest first; the others are taken newest
// first (kNewestFirst: a walk goes deep, its queue stays short and the folders it lists next
// are likely still cached) or oldest first.
//
// Once `stop` is requested, no further item is visited: the items still queued are dropped,
// and the visits under way run to their end.
//
//   common::WorkQueue<std::string> queue(common::WorkQueue<std::string>::kNewestFirst);
//   queue.Push(root);
//   queue.Run(8, [&](size_t worker, std::string& dir) { /* list dir, Push its sub-folders */ });

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "common/executor.h"

namespace common {

template <typename Item>
class WorkQueue {
 public:
  enum Order { kNewestFirst, kOldestFirst };

  // Visits one item as the worker numbered `worker`, 0 being the caller of Run and 1 to
  // `threads` - 1 the helpers. Visits with different workers may run at once, visits with one
  // worker never do: per-worker state needs no lock. A visit may queue more items.
  using Visit = absl::FunctionRef<void(size_t worker, Item& item)>;

  explicit WorkQueue(Order order, Executor& executor = Executor::Process())
      : shared_(std::make_shared<Shared>(order)), executor_(executor) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues `item`; callable before Run and from visits.
  void Push(Item item) {
    std::lock_guard lock(shared_->mu);
    shared_->rest.push_back(std::move(item));
    Queued();
  }

  // Queues `item` ahead of those queued with Push.
  void PushFirst(Item item) {
    std::lock_guard lock(shared_->mu);
    shared_->first.push_back(std::move(item));
    Queued();
  }

  // PushFirst, unless `limit` such items wait already: then false, and `item` is left to the
  // caller (so that one visit cannot pile up more than the others take).
  bool TryPushFirst(Item& item, size_t limit) {
    std::lock_guard lock(shared_->mu);
    if (shared_->first.size() >= limit) return false;
    shared_->first.push_back(std::move(item));
    Queued();
    return true;
  }

  // Visits every item queued, and every item those visits queue, on the calling thread and
  // up to `threads` - 1 helpers. Returns once the work is over. Run once per queue.
  void Run(size_t threads, Visit visit, std::stop_token stop = {}) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mu);
    s.visit = &visit;
    s.stop = stop;
    const size_t helpers = threads > 1 ? std::min(threads - 1, executor_.threads()) : 0;
    for (size_t w = helpers; w >= 1; --w) s.free_workers.push_back(w);
    s.max_helpers = helpers;
    const size_t queued = s.first.size() + s.rest.size();
    for (size_t i = 0; i < queued; ++i) {
      if (!Help()) break;
    }
    for (;;) {
      if (!s.first.empty() || !s.rest.empty()) {
        VisitOne(s, lock, 0);
        continue;
      }
      if (s.busy == 0) break;  // the work is over: nothing queued, nothing under way
      ++s.caller_waiting;
      s.changed.wait(lock);
      --s.caller_waiting;
    }
    // Helpers still on their way find the work over and touch nothing of the caller's.
    s.over = true;
    s.visit = nullptr;
  }

 private:
  // Shared with the helpers' tickets, which may reach a pool thread after Run has returned.
  struct Shared {
    explicit Shared(Order order) : order(order) {}

    const Order order;
    std::mutex mu;
    std::condition_variable changed;  // something was queued, or a visit ended, for the caller
    std::deque<Item> first;           // guarded by mu
    std::deque<Item> rest;            // guarded by mu
    size_t busy = 0;                  // visits under way; guarded by mu
    size_t helpers = 0;               // helpers sent for and not yet gone; guarded by mu
    size_t max_helpers = 0;           // guarded by mu
    std::vector<size_t> free_workers;  // worker numbers no helper holds; guarded by mu
    size_t caller_waiting = 0;        // guarded by mu
    const Visit* visit = nullptr;     // while Run runs; guarded by mu
    std::stop_token stop;             // guarded by mu
    bool over = false;                // guarded by mu

    // The next item; mu is held and something is queued.
    Item Take() {
      std::deque<Item>& from = first.empty() ? rest : first;
      const bool newest = &from == &rest && order == kNewestFirst;
      Item item = std::move(newest ? from.back() : from.front());
      if (newest) {
        from.pop_back();
      } else {
        from.pop_front();
      }
      return item;
    }
  };

  // Takes one item and visits it as `worker`; `lock` holds mu before and after.
  static void VisitOne(Shared& s, std::unique_lock<std::mutex>& lock, size_t worker) {
    {
      Item item = s.Take();
      ++s.busy;
      const Visit* visit = s.visit;
      const std::stop_token stop = s.stop;
      lock.unlock();
      if (!stop.stop_requested()) (*visit)(worker, item);
    }  // whatever the item holds is let go before the lock is taken again
    lock.lock();
    --s.busy;
    if (s.caller_waiting > 0) s.changed.notify_one();
  }

  // mu is held: something was just queued.
  void Queued() {
    Shared& s = *shared_;
    if (s.caller_waiting > 0) s.changed.notify_one();
    if (s.visit != nullptr) Help();
  }

  // Sends for one more helper unless enough are at it; mu is held. False when none was sent.
  bool Help() {
    Shared& s = *shared_;
    if (s.helpers >= s.max_helpers) return false;
    ++s.helpers;
    executor_.Submit([shared = shared_] {
      Shared& s = *shared;
      std::unique_lock lock(s.mu);
      if (!s.over && !s.free_workers.empty()) {
        const size_t worker = s.free_workers.back();
        s.free_workers.pop_back();
        while (!s.first.empty() || !s.rest.empty()) VisitOne(s, lock, worker);
        s.free_workers.push_back(worker);
      }
      --s.helpers;
    });
    return true;
  }

  const std::shared_ptr<Shared> shared_;
  Executor& executor_;
};

}  // namespace common

#endif  // COMMON_WORK_QUEUE_H_
