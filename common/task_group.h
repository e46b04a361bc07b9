#ifndef COMMON_TASK_GROUP_H_
#define COMMON_TASK_GROUP_H_

// Tasks that one owner starts on the process's pool and waits for: "one task per item" with a
// bound on the tasks in flight (the analyses of a scan, the repositories of an insight).
//
// Run queues a task and a ticket for it on the executor; a pool thread that takes the ticket
// runs the oldest task not yet taken. When `limit` tasks are already queued or running, Run
// runs the new one itself, on the calling thread, before it returns: the bound holds without
// a thread ever waiting for room. Wait runs, on the calling thread, every task that no pool
// thread has taken yet, then waits for those under way (see executor.h: the waiting caller
// helps). Nothing of a group runs after Wait has returned, unless Run is called again.
//
//   common::TaskGroup analyses(/*limit=*/2 * processors);
//   for (Project& p : found) analyses.Run([&p] { Analyse(p); });
//   analyses.Wait();
//
// Run and Wait may be called from several threads, tasks included (a task may Run more).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "absl/functional/any_invocable.h"
#include "common/executor.h"

namespace common {

class TaskGroup {
 public:
  using Task = absl::AnyInvocable<void() &&>;

  // `limit` 0: no bound.
  explicit TaskGroup(size_t limit = 0, Executor& executor = Executor::Process());
  ~TaskGroup() { Wait(); }

  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Run(Task task);
  void Wait();

 private:
  // Shared with the tickets, which may be taken after the group is gone.
  struct State {
    std::mutex mu;
    std::condition_variable changed;  // a task was queued or ended, for the waiters
    std::deque<Task> queued;          // guarded by mu
    size_t running = 0;               // guarded by mu
    size_t waiting = 0;               // threads in Wait; guarded by mu
  };

  // Runs the oldest queued task, if one is left; mu is not held.
  static void RunOne(State& state);

  const size_t limit_;
  Executor& executor_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace common

#endif  // COMMON_TASK_GROUP_H_
