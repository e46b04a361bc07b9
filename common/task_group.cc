#include "common/task_group.h"

#include <utility>

namespace common {

TaskGroup::TaskGroup(size_t limit, Executor& executor) : limit_(limit), executor_(executor) {}

void TaskGroup::RunOne(State& state) {
  std::unique_lock lock(state.mu);
  if (state.queued.empty()) return;
  {
    Task task = std::move(state.queued.front());
    state.queued.pop_front();
    ++state.running;
    lock.unlock();
    std::move(task)();
  }  // what the task holds is let go before the lock is taken again
  lock.lock();
  --state.running;
  if (state.waiting > 0) state.changed.notify_all();
}

void TaskGroup::Run(Task task) {
  {
    std::lock_guard lock(state_->mu);
    if (limit_ == 0 || state_->queued.size() + state_->running < limit_) {
      state_->queued.push_back(std::move(task));
      task = nullptr;
      // A waiter takes it at once: Wait never waits for a pool thread.
      if (state_->waiting > 0) state_->changed.notify_all();
    }
  }
  if (task == nullptr) {
    executor_.Submit([state = state_] { RunOne(*state); });
    return;
  }
  std::move(task)();  // the bound is reached: the caller does this one itself
}

void TaskGroup::Wait() {
  State& state = *state_;
  std::unique_lock lock(state.mu);
  for (;;) {
    if (!state.queued.empty()) {
      lock.unlock();
      RunOne(state);
      lock.lock();
      continue;
    }
    if (state.running == 0) return;
    ++state.waiting;
    state.changed.wait(lock);
    --state.waiting;
  }
}

}  // namespace common
