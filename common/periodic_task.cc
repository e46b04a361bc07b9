#include "common/periodic_task.h"

#include <chrono>

namespace common {

PeriodicTask::PeriodicTask(absl::Duration interval, std::function<void()> tick,
                           std::function<void()> on_stop, First first)
    : interval_(interval),
      tick_(std::move(tick)),
      on_stop_(std::move(on_stop)),
      first_(first),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

void PeriodicTask::Stop() {
  std::lock_guard lock(stop_mu_);
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void PeriodicTask::Run(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const auto period = absl::ToChronoNanoseconds(interval_);
  if (first_ == First::kAtStart && !stop.stop_requested()) tick_();
  auto next = Clock::now() + period;  // the next tick on the grid
  bool held = false;                  // a tick fell due during the last run and waits
  for (;;) {
    if (held) {
      held = false;
    } else {
      std::unique_lock lock(mu_);
      // Nothing but the stop signal wakes the wait early; otherwise the tick is due.
      cv_.wait_until(lock, stop, next, [] { return false; });
      next += period;
    }
    if (stop.stop_requested()) break;
    tick_();
    if (const auto now = Clock::now(); next <= now) {
      // Ticks fell due during the run: the first is held and runs at once, the others are
      // dropped, and the grid goes on after now.
      held = true;
      next += period * ((now - next) / period + 1);
    }
  }
  if (on_stop_) on_stop_();
}

}  // namespace common
