#ifndef COMMON_WORK_QUEUE_H_
#define COMMON_WORK_QUEUE_H_

// A pool for work that grows while it is done, such as a folder walk, where listing one folder
// queues its sub-folders. Run() hands the queued items to at most `threads` threads, the
// calling one included, each item to one thread, and returns when the work is over: nothing
// is queued and no thread is busy with an item (a busy one might still queue more). Every
// thread started is joined by then.
//
// The queue has no bound: a visit queues what it finds without ever waiting for room, so the
// threads cannot all block on each other. Items queued with PushFirst are taken before all
// others, oldest first; the others are taken newest first (kNewestFirst: a walk goes deep, its
// queue stays short and the folders it lists next are likely still cached) or oldest first.
//
// Should a thread fail to start (a process at its thread limit), the threads that did start,
// at worst the caller alone, share the work. Once `stop` is requested, no further item is
// visited: the items still queued are dropped, and the visits under way run to their end.
//
//   common::WorkQueue<std::string> queue(common::WorkQueue<std::string>::kNewestFirst);
//   queue.Push(root);
//   queue.Run(8, [&](size_t worker, std::string& dir) { /* list dir, Push its sub-folders */ });

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "common/status.h"

namespace common {

template <typename Item>
class WorkQueue {
 public:
  enum Order { kNewestFirst, kOldestFirst };

  // Visits one item on the thread numbered `worker`, 0 being the caller of Run. Visits with
  // different workers may run at once, visits with one worker never do: per-worker state needs
  // no lock. A visit may queue more items.
  using Visit = absl::FunctionRef<void(size_t worker, Item& item)>;

  // What Run does when `threads` > 1 and not one more thread can be started.
  enum Alone {
    kWorkAlone,  // the caller does all the work
    kRefuse,     // nothing is visited, and Run returns why the thread did not start
  };

  explicit WorkQueue(Order order) : order_(order) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues `item`; callable before Run and from visits.
  void Push(Item item) {
    std::lock_guard lock(mu_);
    rest_.push_back(std::move(item));
    if (waiting_ > 0) more_.notify_one();
  }

  // Queues `item` ahead of those queued with Push.
  void PushFirst(Item item) {
    std::lock_guard lock(mu_);
    first_.push_back(std::move(item));
    if (waiting_ > 0) more_.notify_one();
  }

  // PushFirst, unless `limit` such items wait already: then false, and `item` is left to the
  // caller (so that one visit cannot pile up more than the others take).
  bool TryPushFirst(Item& item, size_t limit) {
    std::lock_guard lock(mu_);
    if (first_.size() >= limit) return false;
    first_.push_back(std::move(item));
    if (waiting_ > 0) more_.notify_one();
    return true;
  }

  // Visits every item queued, and every item those visits queue, on the calling thread and up
  // to `threads` - 1 more. Returns OK once the work is over. Only with kRefuse can it fail:
  // when no further thread starts, with the system's reason ("resource temporarily
  // unavailable"), code kUnknown, before any visit. Run once per queue.
  absl::Status Run(size_t threads, Visit visit, std::stop_token stop = {},
                   Alone alone = kWorkAlone) {
    std::vector<std::jthread> helpers;
    if (threads > 1) helpers.reserve(threads - 1);
    for (size_t worker = 1; worker < threads; ++worker) {
      try {
        helpers.emplace_back([this, worker, visit, &stop] { Work(worker, visit, stop); });
      } catch (const std::system_error& e) {
        if (helpers.empty() && alone == kRefuse) return Error(ErrnoText(e.code().value()));
        break;
      }
    }
    Work(0, visit, stop);
    return absl::OkStatus();
  }  // the helpers are joined here

 private:
  void Work(size_t worker, Visit visit, const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    for (;;) {
      ++waiting_;
      more_.wait(lock, [this] { return !first_.empty() || !rest_.empty() || busy_ == 0; });
      --waiting_;
      if (first_.empty() && rest_.empty()) return;  // the work is over
      {
        Item item = Take();
        ++busy_;
        lock.unlock();
        if (!stop.stop_requested()) visit(worker, item);
      }  // whatever the item holds is let go before the lock is taken again
      lock.lock();
      if (--busy_ == 0 && first_.empty() && rest_.empty()) more_.notify_all();
    }
  }

  // The next item; mu_ is held and something is queued.
  Item Take() {
    std::deque<Item>& from = first_.empty() ? rest_ : first_;
    const bool newest = &from == &rest_ && order_ == kNewestFirst;
    Item item = std::move(newest ? from.back() : from.front());
    if (newest) {
      from.pop_back();
    } else {
      from.pop_front();
    }
    return item;
  }

  const Order order_;
  std::mutex mu_;
  std::condition_variable more_;  // an item was queued, or the work is over
  std::deque<Item> first_;        // guarded by mu_
  std::deque<Item> rest_;         // guarded by mu_
  size_t busy_ = 0;               // threads visiting an item; guarded by mu_
  size_t waiting_ = 0;            // threads waiting on more_; guarded by mu_
};

}  // namespace common

#endif  // COMMON_WORK_QUEUE_H_
