#ifndef ORVALD_INTERNAL_BIZ_MONITOR_GATHERING_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_GATHERING_H_

// What the background gatherers share: their gathering task, started once and stopped
// once, and the Bootstrap step that starts a freshly built gatherer and pairs it with its
// stop.

#include <functional>
#include <memory>
#include <mutex>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/cleanup.h"
#include "common/periodic_task.h"

namespace orvald::monitor {

// A gatherer's task: `tick` once per interval, the first one interval after Start, until
// Stop, after which `on_stop` runs once on the task's thread. Thread-safe.
class GatheringTask {
 public:
  ~GatheringTask() { Stop(); }

  // Starts the task; a task already running is stopped first.
  void Start(absl::Duration interval, std::function<void()> tick, std::function<void()> on_stop) {
    std::lock_guard lock(mu_);
    task_.reset();
    task_ = std::make_unique<common::PeriodicTask>(interval, std::move(tick), std::move(on_stop));
  }

  // Closes the stop signal and waits for the task. Idempotent; nothing to do before Start.
  void Stop() {
    std::lock_guard lock(mu_);
    if (task_) task_->Stop();
  }

 private:
  std::mutex mu_;
  std::unique_ptr<common::PeriodicTask> task_;  // guarded by mu_
};

// `built`, started with StartGathering(interval); its clean-up is StopGathering. The first
// error is returned and no clean-up handed back.
template <typename Gatherer>
absl::StatusOr<common::Started<Gatherer>> StartGatherer(
    absl::StatusOr<std::unique_ptr<Gatherer>> built, absl::Duration interval) {
  if (!built.ok()) return built.status();
  if (absl::Status s = (*built)->StartGathering(interval); !s.ok()) return s;
  Gatherer* gatherer = built->get();
  return common::Started<Gatherer>{*std::move(built), [gatherer] { gatherer->StopGathering(); }};
}

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_GATHERING_H_
