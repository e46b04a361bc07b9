#ifndef COMMON_EXECUTOR_H_
#define COMMON_EXECUTOR_H_

// The process's pool for file-system work: walks, sizes, line counts, the analysis of
// projects and the deletion of trees all run on it. It is started once, with a fixed number
// of threads that never grows, so no call starts threads of its own: what costs little on 2
// cores (a pool per call) would cost everything on 15.
//
// What is queued here is a ticket, not the work itself: the owner of some work (a WorkQueue,
// a TaskGroup, ForEachIndex) keeps it and queues tickets, each of which lets a pool thread take
// a share. An owner that waits for its work never waits for a pool thread: the waiting caller
// does, on its own thread, whatever share no pool thread has taken yet. So work that starts
// work (a size inside an analysis inside a scan) ends at any depth, even on a pool of one
// thread, and a ticket whose work is over when a thread takes it does nothing.
//
//   common::Executor& pool = common::Executor::Process();  // the daemon asks for it at start
//   pool.Submit([state] { state->TakeAShare(); });
//
// Thread-safe.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/functional/any_invocable.h"

namespace common {

class Executor {
 public:
  using Ticket = absl::AnyInvocable<void() &&>;

  // Starts `threads` threads (at least one), each running `on_start` first, and returns once
  // all of them run. A thread that cannot start (a process at its thread limit) is done
  // without: threads() tells how many did, and the owners' callers do the rest.
  explicit Executor(size_t threads, std::function<void()> on_start = nullptr);
  ~Executor() { Shutdown(); }

  // Drops the tickets still queued and joins the threads once their tickets have ended; from
  // then on the pool has no thread and queues nothing. Idempotent.
  void Shutdown();

  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The process's pool: twice the logical processors it may run on (common/processors.h), at
  // least four, threads lowered below
  // the threads that serve calls (platform/thread/priority.h). Started on first use; the
  // daemon asks for it while it starts, so that no thread is started later, and shuts it down
  // at the end of main. It is never destroyed: a program that does not shut it down ends with
  // its threads idle (a pool destroyed by the exit handlers would end its threads after the
  // libraries' own exit handlers have torn down what those threads hold).
  static Executor& Process();

  // Queues `ticket`; a pool thread runs it once it is free, oldest first.
  void Submit(Ticket ticket);

  // The threads running: 0 in a child forked from this process, which has none of them.
  size_t threads() const;

  // Why a thread did not start, in the system's words ("resource temporarily unavailable");
  // empty when all did.
  const std::string& start_failure() const { return start_failure_; }

  // The tickets waiting for a thread.
  size_t queued() const;

  // How many threads of this pool have begun to run since it was made, counted by the
  // threads themselves as they start: threads() once all are up, never more.
  size_t threads_started() const { return started_.load(); }

 private:
  void Work(const std::function<void()>& on_start);

  mutable std::mutex mu_;
  std::condition_variable queued_;
  std::condition_variable all_started_;
  std::deque<Ticket> tickets_;  // guarded by mu_
  bool stopping_ = false;       // guarded by mu_
  bool shut_down_ = false;      // guarded by mu_
  std::atomic<size_t> started_{0};
  std::string start_failure_;
  std::vector<std::thread> workers_;  // guarded by mu_ once the constructor has returned
};

}  // namespace common

#endif  // COMMON_EXECUTOR_H_
