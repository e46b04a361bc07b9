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
  auto due = Clock::now() + period;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // Nothing but the stop signal wakes the wait early; otherwise the tick is due.
      cv_.wait_until(lock, stop, due, [] { return false; });
      if (stop.stop_requested()) break;
    }
    tick_();
    due += period;
    // Ticks that came due during the run are dropped, as a ticker drops them.
    if (const auto now = Clock::now(); due <= now) {
      due += period * ((now - due) / period + 1);
    }
  }
  if (on_stop_) on_stop_();
}

}  // namespace common
